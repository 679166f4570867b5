#pragma once
// The quiz window's Study menu and review mode: the hook through which the
// window reaches the learning room. The window hands over its menu, the
// controls a review shows questions in and a way to speak; this class adds
// "Review Due Questions", "Statistics...", "Fit Scheduling to My
// Reviews..." and "Forget Progress...", the band
// of grade buttons between the text boxes and the picture buttons (keys 1
// to 4), and drives a ReviewSession through the window's own cursor, so
// Previous, the go-to list and auto-next keep working during a review.
//
// The progress file is opened on the first use of the menu, never before: a
// learner who never opens it sees the quiz as it always was, and a bad
// progress file costs a message, never the quiz.

#include "learning/bank_keys.h"
#include "learning/fsrs.h"
#include "learning/learner_days.h"
#include "learning/review_session.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace parlova {
class QuestionCursor;
}

namespace parlova::learning {

class FitSchedulingWindow;
class StatisticsWindow;
class ProgressStore;
class ProgressSync;

// Asks the learner a yes-or-no question; tests answer instead.
class StudyPrompts {
public:
    virtual ~StudyPrompts() = default;
    virtual bool yesNo(QWidget *parent, const QString &title, const QString &text) = 0;
    static StudyPrompts &current();
    static void setCurrent(std::unique_ptr<StudyPrompts> prompts); // nullptr: real boxes
};

// What of the quiz window a review uses.
struct QuizControls {
    QWidget *window { nullptr };
    QWidget *client { nullptr }; // the grade band goes here
    QuestionCursor *cursor { nullptr };
    QLineEdit *sectionBox { nullptr }; // section label
    QPlainTextEdit *questionText { nullptr }; // question
    QPlainTextEdit *answerText { nullptr }; // answer
    QComboBox *goToList { nullptr }; // go-to list
    QCheckBox *showAnswersBox { nullptr }; // Show Answers
    QList<QWidget *> questionControls; // shown with a question
    QList<QAbstractButton *> sectionButtons; // choosing one leaves review mode
    // Speaks the texts in order, one after another: with a section's table,
    // a question of it and then its answer, each in its side's language.
    std::function<void(const QStringList &texts, const QString &table)> speak;
    // The caption the quiz window gives a section's table ("Section A", or
    // the bank's own title); empty: Study::sectionTitle().
    std::function<QString(const QString &table)> sectionCaption {};
    // The window's Options menu: "Keep Progress in a Folder..." goes there
    // (none without it).
    QMenu *optionsMenu { nullptr };
};

// Settings of the learning room: group "learning" of
// $XDG_CONFIG_HOME/talking-parlova/settings.ini.
struct StudySettings {
    double desiredRetention = 0.9; // desiredRetention, 0.70 ... 0.99
    int newPerDay = 20; // newPerDay, 0 ... 9999
    bool fuzz = true; // fuzz
    int rolloverHour = kDefaultRolloverHour; // nextDayStartsAt: the hour a learner's day begins, 0 ... 23
    // weights: the 21 scheduler parameters, comma-separated (fitted to the
    // learner's reviews); the defaults when missing or not 21 numbers in range.
    fsrs::Weights weights = fsrs::kDefaultWeights;
    static StudySettings load();
    // Keeps fitted parameters (weights) for every later review.
    static void saveWeights(const fsrs::Weights &weights);

    std::shared_ptr<const LearnerDays> days() const;
    // The scheduler's parameters (the grade buttons' intervals kept apart
    // after a first grade too) and the scheduler with the learner's days.
    fsrs::Parameters parameters() const;
    fsrs::Scheduler scheduler() const;
};

class Study : public QObject {
    Q_OBJECT

public:
    Study(QMenu *menu, QuizControls controls, QObject *parent);
    ~Study() override;

    // Menu entries.
    void reviewWholeBank(); // Review Due Questions > Whole Bank
    void reviewCurrentSection(); // Review Due Questions > Current Section
    void showStatisticsWindow();
    // Fits the scheduler to every grade given (kGradesToFit at least) and
    // offers the fitted parameters (FitSchedulingWindow).
    void fitScheduling();
    void forgetProgress();

    // A grade for the question shown (buttons and keys 1 to 4).
    void grade(fsrs::Rating rating);

    bool reviewing() const { return session_ != nullptr; }
    const ReviewSession *session() const { return session_.get(); }
    QWidget *gradeBand() const { return band_; }
    const std::array<QPushButton *, 4> &gradeButtons() const { return buttons_; }
    StatisticsWindow *statisticsWindow() const;
    // Progress kept in a synced folder (nullptr without an Options menu).
    ProgressSync *progressSync() const { return sync_; }
    QAction *reviewBankAction() const { return reviewBank_; }
    QAction *reviewSectionAction() const { return reviewSection_; }
    QAction *fitSchedulingAction() const { return fitScheduling_; }
    FitSchedulingWindow *fitSchedulingWindow() const;

    // The clock, ms since 1970 UTC; tests set their own.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    // Another progress file than the learner's (tests, benchmarks).
    void setProgressPath(const QString &path) { progressPath_ = path; }

    // "Section A" for "ParlovaA"; other tables by their own name.
    static QString sectionTitle(const QString &table);
    // The section's caption as the quiz window shows it.
    QString captionOf(const QString &table) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shared with the reviews, which copy nothing of them at their start.
    using Questions = std::shared_ptr<const std::vector<ReviewQuestion>>;
    struct BankSectionQuestions {
        QString table;
        std::size_t begin, end; // its questions in wholeBank_
    };

    void startReview(const QString &section);
    // Says the length of the review just started and then its first
    // question (held until then); nothing when already said.
    void announce();
    void leaveReview();
    void showNext();
    bool showQuestion(const ReviewQuestion &question);
    void finishReview();
    void updateBand();
    std::optional<ReviewQuestion> shownQuestion() const;
    ProgressStore *progress();
    // The open bank's question keys: kept in memory per version of its
    // file, kept in the progress file across runs, else read from the bank.
    bool loadQuestions(ProgressStore &store);
    // This version of this file's keys are the ones in memory.
    bool keysInMemory(const QString &file, const QString &stamp) const;
    // Whether the keys being read ahead are of this version of the file.
    bool readingAhead(const QString &file, const QString &stamp) const;
    // Opening the Study menu starts reading the open bank's keys on a worker
    // thread when they are neither in memory nor kept, so that the item then
    // chosen finds them read, or partly read.
    void readKeysAhead();
    // Fitting is offered with enough grades; the entry says how many are
    // needed when there are fewer.
    void updateFitAction();
    qint64 now() const { return clock_(); }

    QuizControls c_;
    QAction *reviewBank_ { nullptr };
    QAction *reviewSection_ { nullptr };
    QAction *fitScheduling_ { nullptr };
    QWidget *band_ { nullptr };
    std::array<QPushButton *, 4> buttons_ {};
    std::function<qint64()> clock_;
    QString progressPath_;
    ProgressSync *sync_ { nullptr };
    std::unique_ptr<ProgressStore> store_;
    std::unique_ptr<ReviewSession> session_;
    std::unique_ptr<ReviewSession> retired_; // the review just left, let go soon
    // Reviews left with grades the disk had no room for; kept until the
    // grades are written (tried at each grade and every kRetryUnsavedMs).
    std::vector<std::unique_ptr<ReviewSession>> unsavedReviews_;
    QTimer *retryUnsaved_ { nullptr };
    bool toldDiskFull_ { false };
    void writeUnsavedGrades();
    bool announcing_ { false }; // the review's length is still to be said
    QStringList heldSpeech_; // the first question, said after the length
    QString heldSection_; // its section's table
    bool showing_ { false }; // a review question is being moved to
    QPointer<StatisticsWindow> statistics_;
    QPointer<FitSchedulingWindow> fitWindow_;

    // The open bank's questions, read once per version of its file.
    QString bankFile_;
    QString bankStamp_;
    QString bankIdentity_;
    std::vector<BankSectionQuestions> bank_;
    Questions wholeBank_; // every section's, in order
    // Keys being read ahead, for this version of this file.
    std::future<BankKeys> ahead_;
    QString aheadFile_;
    QString aheadStamp_;
};

} // namespace parlova::learning
