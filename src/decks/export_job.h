#pragma once
// One export running on a worker thread, for a window that must stay
// usable meanwhile: it reads the bank through the given source (which may
// read the learner's progress, something this room cannot), writes it in
// the chosen format, and tells finished() on the thread that made it. A job
// destroyed while it runs cancels and waits for it; the writers leave
// nothing behind a cancel.

#include "decks/bank_export.h"

#include <QObject>
#include <QString>
#include <functional>
#include <thread>

namespace parlova::decks {

class ExportJob : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Done, Failed, Cancelled };
    // Reads the bank to export, on the worker thread; throws ExportError
    // or ExportCancelled.
    using Source = std::function<ExportedBank(ExportControl &)>;

    // Starts at once: `source` read, then written to `target` (a folder for
    // CSV and TSV, a file for an Anki package).
    ExportJob(Source source, ExportFormat format, const QString &target, QObject *parent = nullptr);
    ~ExportJob() override;

    const QString &target() const { return target_; }
    ExportFormat format() const { return format_; }
    double progress() const { return control_.progress(); }
    void cancel() { control_.cancel(); }
    bool cancelled() const { return control_.cancelled(); }

    // After finished(): the message of a Failed export ("Cannot write ...");
    // of a Done one, how many questions went out.
    const QString &failure() const { return failure_; }
    int questions() const { return questions_; }

signals:
    void finished(Outcome outcome);

private:
    QString target_;
    ExportFormat format_;
    ExportControl control_;
    QString failure_;
    int questions_ { 0 };
    std::thread worker_;
};

} // namespace parlova::decks
