#include "file_safety.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace parlova::db {

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {
    }, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0
        || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString inputWrittenOver(const QString &output, const QStringList &inputs)
{
    for (const QString &in : inputs)
        if (sameFile(output, in))
            return in;
    return {};
}

namespace {

// What the handler removes: fixed buffers, filled with signals blocked, so
// the handler reads them without allocating or locking.
constexpr std::size_t kPathMax = 4096;
char tempPath[kPathMax];
char journalPath[kPathMax];
constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP };
struct sigaction previous[std::size(kSignals)];

extern "C" void removeAndEnd(int sig)
{
    if (tempPath[0])
        ::unlink(tempPath);
    if (journalPath[0])
        ::unlink(journalPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

sigset_t guardedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
        sigaddset(&set, sig);
    return set;
}

} // namespace

TemporaryFileGuard::TemporaryFileGuard()
{
    struct sigaction action { };
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < std::size(kSignals); ++k)
        ::sigaction(kSignals[k], &action, &previous[k]);
}

TemporaryFileGuard::~TemporaryFileGuard()
{
    track(QString());
    for (std::size_t k = 0; k < std::size(kSignals); ++k)
        ::sigaction(kSignals[k], &previous[k], nullptr);
}

void TemporaryFileGuard::track(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    const QByteArray journal = file.isEmpty() ? QByteArray() : path + "-journal";
    const sigset_t set = guardedSignals();
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &set, &old);
    tempPath[0] = journalPath[0] = '\0';
    if (std::size_t(journal.size()) < kPathMax) {
        std::memcpy(tempPath, path.constData(), std::size_t(path.size()) + 1);
        std::memcpy(journalPath, journal.constData(), std::size_t(journal.size()) + 1);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace parlova::db
