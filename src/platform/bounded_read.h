#pragma once
// Reading a whole file that may hold at most so many bytes. The memory grows
// with what the file holds, not with the limit: asking a device for
// "limit + 1" bytes in one call sets aside the whole limit first (128 MB for a
// character file of a few hundred kilobytes), which fails outright where the
// address space is limited.

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace parlova {

enum class ReadOutcome {
    Read,      // the whole file is in the bytes
    TooLarge,  // it holds more than the limit; the bytes hold limit + 1
    Failed,    // the device reported an error; see its errorString()
};

// Reads `in` from its position to its end into `bytes`, stopping one byte
// past `limit`.
ReadOutcome readAtMost(QIODevice &in, qint64 limit, QByteArray &bytes);

}  // namespace parlova
