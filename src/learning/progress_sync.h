#pragma once
// Options > "Keep Progress in a Folder...": the learner's progress kept in
// a folder that a synchronising engine keeps in step between computers.
// Without a folder chosen nothing here runs: no file is read or written.
//
// With a folder, this machine's grades go to its own journal there before
// the progress file (learning/journal_sync.h), and every device's journal
// is merged into the progress file when the program starts, when its
// window becomes active again and when the folder changes (a file watcher
// on the folder and its journals, armed again after every change, since
// the engines replace files rather than write into them). Merges run on a
// worker thread with a connection of their own, one at a time; one that
// takes longer than a moment shows its progress with a Cancel button. A
// journal missing for a moment, or a line still being written, is read
// again a little later. What cannot be read is told once.

#include "learning/journal_sync.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QFileSystemWatcher;
class QMenu;
class QProgressDialog;
class QTimer;
class QWidget;

namespace parlova::learning {

class ProgressStore;

class ProgressSync : public QObject {
    Q_OBJECT

public:
    // Adds the entry to `options` (the quiz window's Options menu).
    // progressPath gives the progress file the worker opens.
    ProgressSync(QMenu *options, QWidget *window, std::function<QString()> progressPath, QObject *parent);
    ~ProgressSync() override;

    QAction *keepEntry() const { return keepEntry_; }
    // The chosen folder; empty when progress stays on this machine alone.
    const QString &folder() const { return folder_; }
    bool merging() const { return worker_.joinable(); }

    // The program's progress file, opened: its grades go to the journal
    // from now on (while a folder is chosen).
    void attach(ProgressStore &store);
    // Forgets a bank on every machine (a journal record) when a folder is
    // chosen; false when none is, and nothing was done.
    bool forget(qint64 bank, qint64 nowMs);

    // The menu entry: choose, change or stop keeping the folder.
    void keepProgressInFolder();
    // A merge soon (a moment's wait gathers a burst of changes into one).
    void requestMerge();

signals:
    // A merge has ended; grades may have come in.
    void merged(const parlova::learning::MergeReport &report);

private:
    void useFolder(const QString &folder);
    void startMerge();
    void mergeEnded(const MergeReport &report, const QString &error);
    void armWatcher();
    void tell(const QString &text);
    void tellWaiting();
    bool confirmFolder(const QString &folder);
    fsrs::Scheduler scheduler() const;

    QWidget *window_;
    std::function<QString()> progressPath_;
    QAction *keepEntry_ { nullptr };
    QString folder_;
    QString device_;
    ProgressStore *store_ { nullptr }; // the window's, when opened
    std::unique_ptr<JournalSync> storeSync_; // its grade log
    QFileSystemWatcher *watcher_ { nullptr };
    QTimer *soon_ { nullptr }; // a merge after a burst of changes
    QTimer *again_ { nullptr }; // a merge after a file was missing or half-written
    std::thread worker_;
    std::atomic<bool> cancel_ { false };
    bool pending_ { false }; // asked for while one ran
    bool stopped_ { false }; // the learner cancelled a merge: none until the next start
    QPointer<QProgressDialog> progress_;
    QTimer *showProgress_ { nullptr };
    QSet<QString> told_; // what was said once already
    QStringList untold_; // to be said once no other dialog is up
    QTimer *tellLater_ { nullptr };
};

} // namespace parlova::learning

Q_DECLARE_METATYPE(parlova::learning::MergeReport)
