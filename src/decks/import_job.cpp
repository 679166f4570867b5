/*
 * Runs one importToBank call on its own std::thread and hands the result back to the job's thread.
 * The worker turns each caught exception into an Outcome, then posts a closure that stores the
 * report and calls end(), which joins the worker and emits finished().
 */
#include "decks/import_job.h"

#include "platform/errors.h"

#include <QFile>
#include <QMetaObject>

namespace parlova::decks {

ImportJob::ImportJob(const QString &source, const QString &bank, const QString &password, QObject *parent,
    const QStringList &earlierImports, AfterImport after)
    : QObject(parent)
    , source_(source)
    , bank_(bank)
{
    // The password, earlier imports and callback are captured by value, so the caller's arguments
    // may go as soon as the constructor returns.
    worker_ = std::thread([this, password, earlierImports, after = std::move(after)] {
        Outcome outcome = Outcome::Done;
        ImportReport report;
        QString failure;
        QStringList afterLines;
        try {
            report = importToBank(bank_, password, { source_ }, {}, &control_, earlierImports);
            written_ = report.bank;
            updatedInPlace_ = report.update.updated;
            // A cancel seen by this point skips the callback, so such a run ends with no
            // afterLines.
            if (after && !control_.cancelled())
                afterLines = after(report, control_);
        } catch (const ImportCancelled &) {
            outcome = Outcome::Cancelled;
        } catch (const ImportError &e) {
            outcome = Outcome::Failed;
            failure = e.message();
        } catch (const AppError &e) {
            outcome = Outcome::Failed;
            failure = e.description();
        } catch (const std::bad_alloc &) {
            outcome = Outcome::Failed;
            failure = QStringLiteral("%1: there was not enough memory to read it").arg(source_);
        }
        // Handed to the job's own thread; the worker touches nothing after.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, report = std::move(report), failure, afterLines]() mutable {
                report_ = std::move(report);
                failure_ = failure;
                afterLines_ = afterLines;
                end(outcome);
            },
            Qt::QueuedConnection);
    });
}

ImportJob::~ImportJob()
{
    control_.cancel();
    if (worker_.joinable())
        worker_.join();
    // A new bank the worker finished after the cancel is not wanted.
    if (running_ && !updatedInPlace_ && QFile::exists(bank_))
        QFile::remove(bank_);
}

void ImportJob::end(Outcome outcome)
{
    // The worker returns right after posting this closure, so this join waits only briefly; after
    // it, the values the worker stored in written_ and updatedInPlace_ can be read here.
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    if (!written_.isEmpty())
        bank_ = written_;
    // Done with the cancel flag set means importToBank returned before the worker saw the cancel.
    if (outcome == Outcome::Done && control_.cancelled() && !updatedInPlace_) {
        QFile::remove(bank_);
        outcome = Outcome::Cancelled;
    }
    emit finished(outcome);
}

} // namespace parlova::decks
