#pragma once
// Study > "Fit Scheduling to My Reviews...": fits the scheduler's 21
// parameters to every grade the learner has given, on a worker thread with
// progress and Cancel; shows how well the fitted parameters predict the
// learner's own reviews against the defaults (log loss, and predicted
// against actual recall in a table a screen reader reads cell by cell);
// and only when the learner agrees, works out every card afresh from its
// grades with them (again on a worker thread) and keeps them in the
// learning settings.

#include "learning/fsrs.h"
#include "learning/fsrs_fit.h"
#include "learning/learner_days.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace parlova::learning {

class FitSchedulingWindow : public QDialog {
    Q_OBJECT

public:
    // current: the parameters now in use; days and fuzz as the reviews use them.
    FitSchedulingWindow(QWidget *parent, QString progressPath, fsrs::Parameters current,
        std::shared_ptr<const LearnerDays> days, bool fuzz);
    ~FitSchedulingWindow() override;

    // Starts fitting; the window shows its progress.
    void start();

    // What the worker found, once it has.
    struct Outcome {
        fsrs::Weights fitted {};
        std::size_t grades { 0 };
        std::size_t questions { 0 };
        fsrs::Evaluation defaults;
        fsrs::Evaluation current;
        fsrs::Evaluation fittedEvaluation;
    };
    const std::optional<Outcome> &outcome() const { return outcome_; }

    QLabel *statusText { nullptr };
    QProgressBar *progressBar { nullptr };
    QLabel *summary { nullptr };
    QTableWidget *calibrationTable { nullptr };
    QPushButton *useButton { nullptr }; // "Use Fitted Parameters"
    QPushButton *keepButton { nullptr }; // "Keep Current Parameters", Cancel while working, Close at the end

signals:
    // The fitted parameters are about to replace the current ones: a review
    // under way must let its cards go.
    void aboutToReschedule();
    // Every card has been worked out with the fitted parameters, which are kept.
    void rescheduled(const fsrs::Weights &weights);

protected:
    void reject() override;

private:
    enum class Stage { Idle, Fitting, Results, Rescheduling, Done };

    void useFitted();
    void poll();
    void showResults();
    void showProblem(const QString &text);
    // Runs work on the worker thread; poll() picks up what it leaves.
    void runWorker(std::function<void()> work);
    void stopWorker();

    QString progressPath_;
    fsrs::Parameters current_;
    std::shared_ptr<const LearnerDays> days_;
    bool fuzz_;
    Stage stage_ { Stage::Idle };
    QTimer *timer_ { nullptr };

    std::thread worker_;
    std::atomic<bool> cancel_ { false };
    std::atomic<bool> finished_ { false };
    std::atomic<int> permille_ { 0 };
    QString findings_; // the results' summary without the question asked
    std::mutex mutex_; // guards what the worker hands over below
    std::optional<Outcome> found_;
    QString problem_;
    bool completed_ { false };

    std::optional<Outcome> outcome_;
};

} // namespace parlova::learning
