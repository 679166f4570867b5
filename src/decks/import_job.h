#pragma once
// One import running on a worker thread, for a window that must stay
// usable meanwhile. The window asks how far it has come (progress()), may
// cancel it, and hears finished() on its own thread when it ends. A job
// destroyed while it runs cancels and waits for it: the worker stops at its
// next check (within a block of the file, a SQLite step budget tick or a
// question written), and whatever it had unpacked or half-written is gone.

#include "decks/deck_import.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <thread>

namespace parlova::decks {

class ImportJob : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Done, Failed, Cancelled };

    // Run on the worker once the bank is written, unless cancelled by
    // then: what the windows keep of an import beside the bank (the review
    // history in the learner's progress, which this room does not reach).
    // Returns lines for the report; throws nothing.
    using AfterImport = std::function<QStringList(const ImportReport &report, const ImportControl &control)>;

    // Imports `source` into the new bank `bank` with `password`, or into
    // the bank of `earlierImports` that an earlier import of the same notes
    // made (see importToBank). Starts at once.
    ImportJob(const QString &source, const QString &bank, const QString &password, QObject *parent = nullptr,
        const QStringList &earlierImports = {}, AfterImport after = {});
    ~ImportJob() override;

    const QString &source() const { return source_; }
    // The new bank's name; after finished(), the bank written (an earlier
    // import's when this one updated it).
    const QString &bank() const { return bank_; }
    ImportControl::Progress progress() const { return control_.progress(); }
    bool running() const { return running_; }

    // Asks the worker to stop; finished() follows with Cancelled (or Done,
    // when the bank was complete before the worker saw it; see below).
    void cancel() { control_.cancel(); }
    bool cancelled() const { return control_.cancelled(); }

    // After finished(): the report of a Done import, the message of a
    // Failed one ("<file>: <cause>"), and the lines AfterImport gave.
    const ImportReport &report() const { return report_; }
    const QStringList &afterLines() const { return afterLines_; }
    const QString &failure() const { return failure_; }

signals:
    // On the thread that made the job. A cancel that came after a new bank
    // was renamed into place removes it and ends as Cancelled; an earlier
    // import updated in place stays updated (its old version is gone), and
    // the job ends as Done.
    void finished(Outcome outcome);

private:
    void end(Outcome outcome);

    QString source_;
    QString bank_;
    ImportControl control_;
    ImportReport report_;
    QString failure_;
    QStringList afterLines_;
    bool running_ { true };
    // Written by the worker before it ends, read after it is joined.
    QString written_;
    bool updatedInPlace_ { false };
    std::thread worker_;
};

} // namespace parlova::decks
