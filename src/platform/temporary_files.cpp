#include "platform/temporary_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace parlova::temporary {

namespace {

// What the signal handler removes lives in fixed buffers, filled with the
// signals blocked, so that the handler reads them without allocating or
// locking.
constexpr std::size_t kPathMax = 4096;
char runPath[kPathMax];
char guarded[RemoveOnSignal::kSlots][2][kPathMax]; // the file and its journal
constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP };

// Levels of folders below a run's folder that removal walks into; our own
// files go one level down (a work folder), so four is ample.
constexpr int kDepth = 4;

std::mutex &lock()
{
    static std::mutex mutex;
    return mutex;
}

// The run's folder, and the descriptor holding its lock.
struct Run {
    QString path;
    int lockFd { -1 };
    int workFolders { 0 };
};

Run &run()
{
    static Run r;
    return r;
}

sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
        sigaddset(&set, sig);
    return set;
}

// Copies `path` into a buffer the handler reads, with the signals blocked.
void setGuarded(char *buffer, const QByteArray &path)
{
    const sigset_t set = handledSignals();
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
    if (std::size_t(path.size()) < kPathMax)
        std::memcpy(buffer, path.constData(), std::size_t(path.size()) + 1);
    else
        buffer[0] = '\0';
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Removes `name` in the folder open as parentFd: a file, or a folder with
// everything in it down to `depth` levels. System calls only, so it may run
// in a signal handler; symbolic links are removed, never followed.
void removeTree(int parentFd, const char *name, int depth)
{
    struct stat st { };
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && depth > 0) {
        alignas(8) char buffer[2048];
        // Entries removed while a folder is read can hide others, so it is
        // read again from the start until a pass finds nothing left.
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(fd, 0, SEEK_SET);
            for (;;) {
                const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (long at = 0; at < n;) {
                    const auto *entry = reinterpret_cast<const LinuxDirent64 *>(buffer + at);
                    at += entry->d_reclen;
                    const char *child = entry->d_name;
                    if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0)
                        continue;
                    removeTree(fd, child, depth - 1);
                    removed = true;
                }
            }
        }
    }
    if (fd >= 0)
        ::close(fd);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

extern "C" void removeAndEnd(int sig)
{
    if (runPath[0])
        removeTree(AT_FDCWD, runPath, kDepth);
    for (auto &slot : guarded)
        for (const char *path : slot)
            if (path[0])
                ::unlink(path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Takes the lock of a run folder open as fd: true when nobody held it.
bool lockFolder(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace

QString runsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/talking-parlova/temporary");
}

QString runFolder(QString *error)
{
    std::lock_guard guard(lock());
    Run &r = run();
    if (!r.path.isEmpty())
        return r.path;
    const QString root = runsFolder();
    if (!QDir().mkpath(root)) {
        if (error)
            *error = QStringLiteral("the folder \"%1\" cannot be created").arg(QDir::toNativeSeparators(root));
        return {};
    }
    const QString path = root
        + QStringLiteral("/run-%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("the folder \"%1\" cannot be created (%2)")
                         .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !lockFolder(fd)) {
        if (fd >= 0)
            ::close(fd);
        ::rmdir(native.constData());
        if (error)
            *error = QStringLiteral("the folder \"%1\" cannot be locked").arg(QDir::toNativeSeparators(path));
        return {};
    }
    r.path = path;
    r.lockFd = fd;
    setGuarded(runPath, native);
    return path;
}

void removeRunFolder()
{
    std::lock_guard guard(lock());
    Run &r = run();
    if (r.path.isEmpty())
        return;
    setGuarded(runPath, QByteArray());
    removeTree(AT_FDCWD, QFile::encodeName(r.path).constData(), kDepth);
    ::close(r.lockFd);
    r = Run {};
}

int removeAbandonedRunFolders()
{
    const QDir root(runsFolder());
    int removed = 0;
    const QByteArray rootPath = QFile::encodeName(root.absolutePath());
    const int rootFd = ::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return 0;
    for (const QString &name : root.entryList({ QStringLiteral("run-*") }, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QByteArray native = QFile::encodeName(name);
        const int fd = ::openat(rootFd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A live run holds its folder's lock (our own included, through
        // another descriptor); a folder nobody locks was left by a run that died.
        if (lockFolder(fd)) {
            removeTree(rootFd, native.constData(), kDepth);
            ++removed;
        }
        ::close(fd);
    }
    ::close(rootFd);
    return removed;
}

void cleanUpOnSignals()
{
    struct sigaction action { };
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

WorkFolder::WorkFolder(const QString &purpose)
{
    const QString parent = runFolder(&error_);
    if (parent.isEmpty())
        return;
    int n;
    {
        std::lock_guard guard(lock());
        n = ++run().workFolders;
    }
    const QString path = parent + QStringLiteral("/%1-%2").arg(purpose).arg(n);
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        error_ = QStringLiteral("the folder \"%1\" cannot be created (%2)")
                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    path_ = path;
}

WorkFolder::~WorkFolder()
{
    if (!path_.isEmpty())
        removeTree(AT_FDCWD, QFile::encodeName(path_).constData(), kDepth);
}

QString WorkFolder::filePath(const QString &name) const
{
    return path_ + u'/' + name;
}

namespace {
std::atomic<bool> slotTaken[RemoveOnSignal::kSlots];
} // namespace

RemoveOnSignal::RemoveOnSignal(const QString &file)
{
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (slotTaken[i].compare_exchange_strong(expected, true)) {
            slot_ = i;
            break;
        }
    }
    if (slot_ < 0)
        return;
    const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    setGuarded(guarded[slot_][0], path);
    setGuarded(guarded[slot_][1], path + "-journal");
}

RemoveOnSignal::~RemoveOnSignal()
{
    if (slot_ < 0)
        return;
    setGuarded(guarded[slot_][0], QByteArray());
    setGuarded(guarded[slot_][1], QByteArray());
    slotTaken[slot_].store(false);
}

} // namespace parlova::temporary
