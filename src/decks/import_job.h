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
#include <thread>

namespace parlova::decks {

class ImportJob : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Done, Failed, Cancelled };

    // Imports `source` into the new bank `bank` with `password` (see
    // importToBank). Starts at once.
    ImportJob(const QString &source, const QString &bank, const QString &password, QObject *parent = nullptr);
    ~ImportJob() override;

    const QString &source() const { return source_; }
    const QString &bank() const { return bank_; }
    ImportControl::Progress progress() const { return control_.progress(); }
    bool running() const { return running_; }

    // Asks the worker to stop; finished() follows with Cancelled (or Done,
    // when the bank was complete before the worker saw it; see below).
    void cancel() { control_.cancel(); }
    bool cancelled() const { return control_.cancelled(); }

    // After finished(): the report of a Done import, the message of a
    // Failed one ("<file>: <cause>").
    const ImportReport &report() const { return report_; }
    const QString &failure() const { return failure_; }

signals:
    // On the thread that made the job. A cancel that came after the bank
    // was renamed into place removes the new bank and ends as Cancelled.
    void finished(Outcome outcome);

private:
    void end(Outcome outcome);

    QString source_;
    QString bank_;
    ImportControl control_;
    ImportReport report_;
    QString failure_;
    bool running_ { true };
    std::thread worker_;
};

} // namespace parlova::decks
