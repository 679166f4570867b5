#pragma once
// One figure from /proc/self/status ("VmRSS", "voluntary_ctxt_switches"),
// or -1 when it cannot be read. Qt Core alone, so the minimal yardstick
// program can use it too.

#include <QByteArray>
#include <QFile>
#include <QList>

inline qint64 procStatusField(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = name + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}
