/*
 * Runs one export on a std::thread that the constructor starts. The worker calls the source,
 * counts the questions, writes either a package or a folder, and maps each kind of exception it
 * catches to an Outcome and a message. The result is posted to the job's own thread as a queued
 * call, which joins the worker before it sets failure_ and questions_ and emits finished. The
 * destructor cancels through control_ and joins the thread, so the worker never runs past the
 * object it captures.
 */
#include "decks/export_job.h"

#include "decks/anki_export.h"
#include "platform/errors.h"

#include <QDateTime>
#include <QMetaObject>

namespace parlova::decks {

ExportJob::ExportJob(Source source, ExportFormat format, const QString &target, QObject *parent)
    : QObject(parent)
    , target_(target)
    , format_(format)
{
    // The thread starts in the body, so every member it touches has already been constructed.
    worker_ = std::thread([this, source = std::move(source)] {
        Outcome outcome = Outcome::Done;
        QString failure;
        int questions = 0;
        try {
            const ExportedBank bank = source(control_);
            control_.check();
            for (const ExportedSection &s : bank.sections)
                questions += int(s.questions.size());
            if (format_ == ExportFormat::AnkiPackage)
                writeAnkiPackage(bank, target_, QDateTime::currentMSecsSinceEpoch(), &control_);
            else
                writeQuestionFolder(bank, target_, format_, &control_);
        } catch (const ExportCancelled &) {
            outcome = Outcome::Cancelled;
        } catch (const ExportError &e) {
            outcome = Outcome::Failed;
            failure = e.message;
        } catch (const AppError &e) {
            outcome = Outcome::Failed;
            failure = e.description();
        } catch (const std::bad_alloc &) {
            outcome = Outcome::Failed;
            failure = cannotWriteMessage(target_, QStringLiteral("there was not enough memory"));
        }
        // Handed to the job's own thread; the worker touches nothing after.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, failure, questions] {
                // By this point the posting was the worker's last act, so the join returns at once
                // and leaves worker_ unjoinable for the destructor.
                if (worker_.joinable())
                    worker_.join();
                failure_ = failure;
                questions_ = questions;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    });
}

ExportJob::~ExportJob()
{
    control_.cancel();
    if (worker_.joinable())
        worker_.join();
}

} // namespace parlova::decks
