#pragma once
// parlova-db's care for the files around it: an output never written over
// one of the command's inputs, and a half-written bank removed when the tool
// is stopped by a signal.

#include <QString>
#include <QStringList>

namespace parlova::db {

// Whether a and b are the same file: the same path, a link to it or a hard
// link of it. A file that does not exist is no other file.
bool sameFile(const QString &a, const QString &b);

// The first of `inputs` that `output` would write over, or an empty string.
QString inputWrittenOver(const QString &output, const QStringList &inputs);

// While one lives, SIGINT, SIGTERM and SIGHUP remove the temporary file that
// track() names (and its "-journal") before the tool ends as the signal
// would have ended it. One at a time.
class TemporaryFileGuard {
public:
    TemporaryFileGuard();
    ~TemporaryFileGuard();
    TemporaryFileGuard(const TemporaryFileGuard &) = delete;
    TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;

    // The file to remove on a signal; an empty name for none.
    void track(const QString &file);
};

} // namespace parlova::db
