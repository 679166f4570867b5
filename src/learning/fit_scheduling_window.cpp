/*
 * A dialog that fits the scheduler's weights to the learner's grade histories on a worker thread.
 * It then compares how the default, current and fitted weights predict past reviews, and on
 * request reschedules every question with the fitted weights. The worker and the dialog share
 * cancel_, finished_ and permille_ without the lock, and problem_, found_ and completed_ under
 * mutex_. A timer polls every kPollMs: it moves the bar and, once finished_ is set, joins the
 * thread and moves stage_ from Fitting to Results, or from Rescheduling to Done. runWorker() first
 * stops any earlier worker, and reject() and the destructor cancel and join the running one.
 */
#include "learning/fit_scheduling_window.h"

#include "learning/grade_history.h"
#include "platform/errors.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace parlova::learning {

namespace {

// A fixed English locale, so numbers read the same whatever the system's locale: 12345 shows as
// "12,345".
const QLocale kEnglish(QLocale::English, QLocale::UnitedKingdom);

// How often the window looks at the worker: the progress bar moves and a
// result shows within this.
constexpr int kPollMs = 50;

QString count(std::size_t n)
{
    return kEnglish.toString(qulonglong(n));
}
QString percent(double share)
{
    return kEnglish.toString(share * 100, 'f', 1) + QLatin1Char('%');
}
QString loss(double value)
{
    // A NaN log loss, as when nothing was predicted, shows as "none".
    return std::isnan(value) ? QStringLiteral("none") : kEnglish.toString(value, 'f', 4);
}

QString binName(const fsrs::CalibrationBin &bin)
{
    // Band bounds are fractions shown as whole percents: 0.7 to 0.8 shows as "70% to 80%", and a
    // band starting at 0 with high 0.1 shows as "below 10%".
    const int low = int(std::lround(bin.low * 100));
    const int high = int(std::lround(bin.high * 100));
    return low == 0 ? QStringLiteral("below %1%").arg(high) : QStringLiteral("%1% to %2%").arg(low).arg(high);
}

// The share recalled over all predicted reviews, and the mean prediction.
std::pair<double, double> overall(const fsrs::Evaluation &e)
{
    // Each bin holds means, so they are weighted by its reviews. Bins of 10 reviews recalled at
    // 0.9 and 30 at 0.5, with e.predicted 40, give (9 + 15) / 40 = 0.6.
    double recalled = 0, predicted = 0;
    for (const fsrs::CalibrationBin &b : e.bins) {
        recalled += b.recalled * double(b.reviews);
        predicted += b.predicted * double(b.reviews);
    }
    // The floor of 1 keeps an evaluation with no predictions from dividing by zero; it then yields
    // 0 and 0.
    const double n = double(std::max<std::size_t>(e.predicted, 1));
    return { recalled / n, predicted / n };
}

} // namespace

FitSchedulingWindow::FitSchedulingWindow(QWidget *parent, QString progressPath, fsrs::Parameters current,
    std::shared_ptr<const LearnerDays> days, bool fuzz)
    : QDialog(parent)
    , progressPath_(std::move(progressPath))
    , current_(current)
    , days_(std::move(days))
    , fuzz_(fuzz)
{
    setObjectName(QStringLiteral("fitScheduling"));
    setWindowTitle(QStringLiteral("Fit Scheduling to My Reviews"));
    setAccessibleName(windowTitle());
    auto *layout = new QVBoxLayout(this);

    statusText = new QLabel(this);
    statusText->setObjectName(QStringLiteral("statusText"));
    statusText->setTextFormat(Qt::PlainText);
    statusText->setWordWrap(true);
    layout->addWidget(statusText);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // The bar counts in permille, matching permille_.
    progressBar->setRange(0, 1000);
    progressBar->setAccessibleName(QStringLiteral("Progress"));
    layout->addWidget(progressBar);

    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Strong focus lets a keyboard user reach the findings and select their text; showResults()
    // puts the focus there.
    summary->setFocusPolicy(Qt::StrongFocus);
    summary->hide();
    layout->addWidget(summary);

    calibrationTable = new QTableWidget(this);
    calibrationTable->setObjectName(QStringLiteral("calibrationTable"));
    calibrationTable->setAccessibleName(QStringLiteral("Predicted and actual recall"));
    calibrationTable->setAccessibleDescription(QStringLiteral(
        "One row per band of predicted recall: for the default and the fitted parameters, how "
        "many reviews were predicted in the band, the mean prediction and the share recalled."));
    calibrationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    calibrationTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    calibrationTable->setTabKeyNavigation(false);
    calibrationTable->verticalHeader()->hide();
    calibrationTable->hide();
    layout->addWidget(calibrationTable, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    useButton = new QPushButton(QStringLiteral("Use Fitted Parameters"), this);
    useButton->setObjectName(QStringLiteral("useButton"));
    useButton->hide();
    keepButton = new QPushButton(QStringLiteral("Cancel"), this);
    keepButton->setObjectName(QStringLiteral("keepButton"));
    buttons->addWidget(useButton);
    buttons->addWidget(keepButton);
    layout->addLayout(buttons);
    connect(useButton, &QPushButton::clicked, this, &FitSchedulingWindow::useFitted);
    connect(keepButton, &QPushButton::clicked, this, &FitSchedulingWindow::reject);

    timer_ = new QTimer(this);
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, &FitSchedulingWindow::poll);
    resize(620, 300);
}

FitSchedulingWindow::~FitSchedulingWindow()
{
    stopWorker();
}

void FitSchedulingWindow::runWorker(std::function<void()> work)
{
    // An earlier worker, such as the fit before a reschedule, is cancelled and joined before the
    // shared state is reset, so it cannot write into the new run's fields.
    stopWorker();
    cancel_ = false;
    finished_ = false;
    permille_ = 0;
    completed_ = false;
    problem_.clear();
    found_.reset();
    // The thread works through this. reject() and the destructor join it before the window goes.
    worker_ = std::thread([this, work = std::move(work)] {
        try {
            work();
        } catch (const AppError &e) {
            const std::lock_guard lock(mutex_);
            problem_ = e.description();
        } catch (const std::exception &e) {
            const std::lock_guard lock(mutex_);
            problem_ = QString::fromLocal8Bit(e.what());
        }
        // Set last, after any result is stored, so poll() finds the result once it sees the flag.
        finished_ = true;
    });
    timer_->start();
}

void FitSchedulingWindow::stopWorker()
{
    // Raising cancel_ makes the progress callbacks return false so the work ends early; the join
    // then waits for it.
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void FitSchedulingWindow::start()
{
    stage_ = Stage::Fitting;
    statusText->setText(QStringLiteral("Fitting the scheduler to your grades..."));
    keepButton->setText(QStringLiteral("Cancel"));
    const QString path = progressPath_;
    const auto days = days_;
    const fsrs::Weights current = current_.w;
    // Path, days and weights are captured by value. The worker touches the window only through the
    // shared fields.
    runWorker([this, path, days, current] {
        const fsrs::Histories histories = readGradeHistories(path, *days, cancel_);
        if (cancel_)
            return;
        // Reading grades fills the first 50 permille, fitting the next 900, and the evaluations
        // the rest. A fit share of 0.5 shows as 50 + 450 = 500.
        permille_ = 50;
        const std::optional<fsrs::Weights> fitted = fsrs::fitWeights(histories, {}, [this](double share) {
            permille_ = 50 + int(share * 900);
            return !cancel_.load();
        });
        // A cancelled or failed fit leaves found_ empty, and poll() then closes the dialog as
        // rejected.
        if (!fitted)
            return;
        Outcome outcome;
        // The rounded weights are the ones evaluated and later used, so the shown losses belong to
        // exactly those weights.
        outcome.fitted = fsrs::roundedWeights(*fitted);
        outcome.grades = histories.reviews();
        outcome.questions = histories.cards();
        outcome.defaults = fsrs::evaluate(histories, fsrs::kDefaultWeights);
        outcome.current = fsrs::evaluate(histories, current);
        outcome.fittedEvaluation = fsrs::evaluate(histories, outcome.fitted);
        permille_ = 1000;
        const std::lock_guard lock(mutex_);
        found_ = std::move(outcome);
    });
}

void FitSchedulingWindow::poll()
{
    progressBar->setValue(permille_);
    if (!finished_)
        return;
    timer_->stop();
    // finished_ is set at the end of the thread's body, so this join returns at once. The thread
    // is then no longer joinable, and stopWorker() skips it.
    worker_.join();
    QString problem;
    {
        const std::lock_guard lock(mutex_);
        problem = problem_;
        // found_ is copied, not moved. In the rescheduling run, runWorker() has reset found_ and
        // it stays empty, so outcome_ keeps the fit.
        if (found_)
            outcome_ = found_;
    }
    // A problem in either stage ends the dialog at Done with its message and a Close button.
    if (!problem.isEmpty()) {
        showProblem(problem);
        return;
    }
    if (stage_ == Stage::Fitting) {
        if (!outcome_) {
            // No outcome and no problem: cancelled, or no fit. The thread is already joined, so
            // the base reject() is called directly.
            QDialog::reject();
            return;
        }
        showResults();
    } else if (stage_ == Stage::Rescheduling) {
        if (!completed_) {
            // Stopped: nothing was changed.
            QDialog::reject();
            return;
        }
        stage_ = Stage::Done;
        // Tells the owner which weights the questions are now scheduled with.
        emit rescheduled(outcome_->fitted);
        progressBar->hide();
        statusText->setText(QStringLiteral("Your questions are now scheduled with the fitted parameters."));
        // The findings stay; the question they ended with is answered.
        summary->setText(findings_);
        summary->setAccessibleName(findings_);
        useButton->hide();
        keepButton->setText(QStringLiteral("Close"));
        keepButton->setFocus();
    }
}

void FitSchedulingWindow::showProblem(const QString &text)
{
    stage_ = Stage::Done;
    progressBar->hide();
    statusText->setText(text);
    useButton->hide();
    keepButton->setText(QStringLiteral("Close"));
    keepButton->setFocus();
}

void FitSchedulingWindow::showResults()
{
    stage_ = Stage::Results;
    const Outcome &o = *outcome_;
    progressBar->hide();
    statusText->setText(
        QStringLiteral("Fitted to %1 grades of %2 questions.").arg(count(o.grades), count(o.questions)));

    const double before = o.current.logLoss;
    const double after = o.fittedEvaluation.logLoss;
    // Only when the current weights differ from the defaults is their loss stated on its own.
    const bool customNow = current_.w != fsrs::kDefaultWeights;
    // Any comparison with NaN is false, so a missing loss on either side counts as no better and
    // leaves Use disabled.
    const bool better = after < before;
    QString text = QStringLiteral(
        "The scheduler predicts your recall at %1 of these reviews (each a day or more after "
        "the one before). Log loss of those predictions, lower is better: default "
        "parameters %2, fitted parameters %3")
                       .arg(count(o.fittedEvaluation.predicted), loss(o.defaults.logLoss), loss(after));
    // The drop is relative to the defaults: 0.40 falling to 0.30 shows "(25.0% lower)". It is
    // skipped when the default loss is NaN or not above zero, to avoid dividing by zero.
    if (!std::isnan(o.defaults.logLoss) && o.defaults.logLoss > 0)
        text += QStringLiteral(" (%1 lower)").arg(percent((o.defaults.logLoss - after) / o.defaults.logLoss));
    text += QLatin1Char('.');
    if (customNow)
        text += QStringLiteral(" The parameters you use now: %1.").arg(loss(before));
    const auto [recalled, predictedDefault] = overall(o.defaults);
    const double predictedFitted = overall(o.fittedEvaluation).second;
    text
        += QStringLiteral(" You recalled %1; predicted on average: default %2, fitted %3. The table compares "
                          "predicted and actual recall band by band.")
               .arg(percent(recalled), percent(predictedDefault), percent(predictedFitted));
    // The findings are kept without the closing question, so poll() can show them again after
    // rescheduling with that question dropped.
    findings_ = text;
    text += better
        ? QStringLiteral(" Use the fitted parameters? Every question is then scheduled afresh from its "
                         "grades.")
        : QStringLiteral(" The fitted parameters predict your reviews no better than the ones you use "
                         "now: keep those.");
    summary->setText(text);
    summary->setAccessibleName(text);
    summary->show();

    const QStringList headers { QStringLiteral("Predicted recall"), QStringLiteral("Default: reviews"),
        QStringLiteral("Default: predicted"), QStringLiteral("Default: recalled"),
        QStringLiteral("Fitted: reviews"), QStringLiteral("Fitted: predicted"),
        QStringLiteral("Fitted: recalled") };
    calibrationTable->setColumnCount(int(headers.size()));
    calibrationTable->setHorizontalHeaderLabels(headers);
    calibrationTable->setRowCount(0);
    // Row i pairs the i-th band of both evaluations. A band in which neither evaluation predicted
    // any review is left out.
    for (std::size_t i = 0; i < o.defaults.bins.size(); ++i) {
        const fsrs::CalibrationBin &d = o.defaults.bins[i];
        const fsrs::CalibrationBin &f = o.fittedEvaluation.bins[i];
        if (d.reviews == 0 && f.reviews == 0)
            continue;
        const int row = calibrationTable->rowCount();
        calibrationTable->insertRow(row);
        const auto cell = [&](int column, const QString &value) {
            calibrationTable->setItem(row, column, new QTableWidgetItem(value));
        };
        const auto share = [](const fsrs::CalibrationBin &b, double value) {
            // A band with no reviews in one evaluation shows "-" for its shares instead of a
            // meaningless 0.0%.
            return b.reviews ? percent(value) : QStringLiteral("-");
        };
        cell(0, binName(d));
        cell(1, count(d.reviews));
        cell(2, share(d, d.predicted));
        cell(3, share(d, d.recalled));
        cell(4, count(f.reviews));
        cell(5, share(f, f.predicted));
        cell(6, share(f, f.recalled));
    }
    calibrationTable->resizeColumnsToContents();
    calibrationTable->show();
    // Wide enough for every column, as far as the screen allows.
    int tableWidth = 2 * calibrationTable->frameWidth();
    for (int c = 0; c < calibrationTable->columnCount(); ++c)
        tableWidth += calibrationTable->columnWidth(c);
    const int margins = width() - calibrationTable->width();
    int wanted = std::max(width(), tableWidth + margins);
    if (const QScreen *s = screen())
        wanted = std::min(wanted, s->availableGeometry().width() * 9 / 10);

    useButton->setVisible(true);
    // Use stays visible but disabled when the fit is no better, and the default button is
    // whichever one the text recommends.
    useButton->setEnabled(better);
    keepButton->setText(QStringLiteral("Keep Current Parameters"));
    (better ? useButton : keepButton)->setDefault(true);
    summary->setFocus();
    resize(wanted, sizeHint().height());
}

void FitSchedulingWindow::useFitted()
{
    // Ignores a click outside the Results stage or without a fit, such as a second click while
    // rescheduling.
    if (stage_ != Stage::Results || !outcome_)
        return;
    stage_ = Stage::Rescheduling;
    emit aboutToReschedule();
    useButton->setEnabled(false);
    keepButton->setText(QStringLiteral("Cancel"));
    progressBar->setValue(0);
    progressBar->show();
    statusText->setText(QStringLiteral("Scheduling every question afresh from its grades..."));
    // Only the weights change; every other parameter is carried over from the current ones.
    fsrs::Parameters parameters = current_;
    parameters.w = outcome_->fitted;
    // The scheduler is built on the window's thread and copied into the worker.
    const fsrs::Scheduler scheduler(parameters, days_);
    const QString path = progressPath_;
    const bool fuzz = fuzz_;
    runWorker([this, path, scheduler, fuzz] {
        const bool done = rescheduleFromGrades(path, scheduler, fuzz, [this](double share) {
            // Rescheduling has the whole bar to itself, from 0 to 1000.
            permille_ = int(share * 1000);
            return !cancel_.load();
        });
        const std::lock_guard lock(mutex_);
        // Stays false when rescheduleFromGrades() is stopped, which makes poll() close the dialog
        // as rejected.
        completed_ = done;
    });
}

void FitSchedulingWindow::reject()
{
    // Closing while the worker runs stops it; nothing is changed.
    timer_->stop();
    stopWorker();
    QDialog::reject();
}

} // namespace parlova::learning
