#include "platform/bounded_read.h"

#include <QIODevice>
#include <algorithm>

namespace parlova {

ReadOutcome readAtMost(QIODevice &in, qint64 limit, QByteArray &bytes)
{
    bytes.clear();
    if (!in.isSequential()) {
        // A file says how much it holds: one read takes it all, and the one
        // byte more shows whether it has grown since.
        const qint64 expected = std::clamp(in.size() - in.pos(), qint64(0), limit);
        bytes.resize(expected + 1);
        const qint64 got = in.read(bytes.data(), expected + 1);
        bytes.resize(std::max(got, qint64(0)));
        if (got < 0)
            return ReadOutcome::Failed;
        if (got <= expected)
            return ReadOutcome::Read;
    }
    // A pipe, or a file that grew: the rest a chunk at a time.
    constexpr qint64 kChunk = qint64(1) << 20;
    QByteArray chunk(std::min(kChunk, limit + 1), Qt::Uninitialized);
    while (bytes.size() <= limit) {
        const qint64 room = std::min(qint64(chunk.size()), limit + 1 - qint64(bytes.size()));
        const qint64 got = in.read(chunk.data(), room);
        if (got < 0)
            return ReadOutcome::Failed;
        // Reads wait for data or the end, so nothing read is the end.
        if (got == 0)
            break;
        bytes.append(chunk.constData(), got);
    }
    return bytes.size() > limit ? ReadOutcome::TooLarge : ReadOutcome::Read;
}

}  // namespace parlova
