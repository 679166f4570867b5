#pragma once
// Temporary files of the program and its tools: never in the shared
// temporary folder, and never left behind.
//
// Each run (the program, or one parlova-db command) keeps its temporary
// files in a private folder of its own, <cache>/talking-parlova/temporary/
// run-<pid>-<random> ($XDG_CACHE_HOME, usually ~/.cache), made readable by
// the user alone and locked while the run lives. It is removed when the run
// ends normally (removeRunFolder), when SIGINT, SIGTERM or SIGHUP ends it
// (cleanUpOnSignals), and otherwise (a crash, SIGKILL, a power cut) by the
// next run to start (removeAbandonedRunFolders): a folder whose lock nobody
// holds belongs to a run that died.
//
// A file that has to be written beside its destination (a new bank, renamed
// into place when whole) is named to the same handler while it exists
// (RemoveOnSignal).

#include <QString>

namespace parlova::temporary {

// The folder all runs keep theirs in.
QString runsFolder();

// This run's private folder, made (and locked) on first use. Empty when it
// cannot be made; `error` then says why.
QString runFolder(QString *error = nullptr);

// Removes this run's folder and everything in it (at the end of a run; the
// next call to runFolder makes a new one).
void removeRunFolder();

// Removes the folders of runs that ended without removing theirs. Returns
// how many were removed.
int removeAbandonedRunFolders();

// From now on SIGINT, SIGTERM and SIGHUP first remove this run's folder and
// every file a RemoveOnSignal names, then end the process as the signal
// would have. Call once, early, from the main thread.
void cleanUpOnSignals();

// A folder of its own inside the run's folder for one piece of work (an
// import), removed with everything in it when this goes.
class WorkFolder {
public:
    // `purpose` names it ("import"); a number is added to keep it unique.
    explicit WorkFolder(const QString &purpose);
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool isValid() const { return !path_.isEmpty(); }
    QString errorString() const { return error_; }
    QString path() const { return path_; }
    QString filePath(const QString &name) const;

private:
    QString path_;
    QString error_;
};

// While one lives, a signal handled by cleanUpOnSignals also removes `file`
// and its "-journal". At most kSlots at once; more are not guarded.
class RemoveOnSignal {
public:
    static constexpr int kSlots = 8;
    explicit RemoveOnSignal(const QString &file);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal &) = delete;
    RemoveOnSignal &operator=(const RemoveOnSignal &) = delete;

private:
    int slot_ { -1 };
};

} // namespace parlova::temporary
