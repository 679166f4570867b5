/*
 * Forces a file or folder to disk by opening it read-only and calling fsync. On other platforms
 * nothing is done and true is returned.
 */
#include "platform/disk_flush.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace parlova {

bool flushToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int rc = ::fsync(fd);
    // close() may change errno, so fsync's errno is saved and restored for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return rc == 0;
#else
    Q_UNUSED(path);
    return true;
#endif
}

} // namespace parlova
