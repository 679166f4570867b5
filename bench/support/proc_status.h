#pragma once
// Figures from /proc/self: one field of status ("VmRSS",
// "voluntary_ctxt_switches") or -1 when it cannot be read, and where the
// resident memory is. Qt Core alone, so the minimal yardstick program can use
// them too.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// Where the resident memory is, by mapping (a library, the heap, anonymous
// maps, the stack), largest first: for finding what to cut. Written to
// standard error when PARLOVA_MEMORY_BREAKDOWN is set.
inline void printMemoryBreakdown()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    std::map<std::string, long> byName;
    std::string current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !line.startsWith("VmFlags")) {
            current
                = parts.size() >= 6 ? parts[5].toStdString() : "[anonymous " + parts[0].toStdString() + "]";
        } else if (line.startsWith("Rss:") && parts.size() >= 2) {
            byName[current] += parts[1].toLong();
        }
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto &[name, kb] : byName)
        sorted.emplace_back(kb, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        std::fprintf(stderr, "%8ld kB  %s\n", sorted[i].first, sorted[i].second.c_str());
}
