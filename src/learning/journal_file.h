#pragma once
// Reading a journal file in the synced folder, whole or from where the
// last reading stopped. Plain C++ and POSIX, shared with parlova-schedule.
//
// The engines replace a file rather than write into it (a new file beside
// it, renamed over it), so a reader sees either the old file or the new
// one, never a mix; for a few milliseconds between the two the name may be
// missing, which is "look again soon", never "its grades are gone". An
// appended file is read from where the last reading stopped when the bytes
// just before that point are still the same; otherwise (a conflict's other
// version, a file restored from a backup) it is read again from its start.

#include "learning/journal_format.h"

#include <cstdint>
#include <optional>
#include <string>

namespace parlova::journal {

// Where a reading stopped: the end of the last whole line, and the
// checksum of the bytes just before it.
struct ReadPoint {
    std::uint64_t end { 0 };
    std::uint32_t tail { 0 };
    bool operator==(const ReadPoint &) const = default;
};

enum class FileStatus {
    Read, // records read (maybe none new)
    Missing, // not there now: look again later
    Incomplete, // no whole first line yet: look again later
    NotAJournal, // the first line is not a journal header
    Newer, // a newer version of the format: left alone
    Failed, // cannot be read (error says why)
};

struct FileRead {
    FileStatus status { FileStatus::Failed };
    Header header;
    ReadPoint point; // where this reading stopped
    bool fromStart { false }; // read from the first record (not from `since`)
    bool torn { false }; // bytes after the last whole line: read again later
    std::size_t damaged { 0 };
    std::uint64_t size { 0 };
    std::string error; // for Failed: the system's words
};

// Bytes of every file that a reading holds at once.
inline constexpr std::size_t kReadChunk = 1 << 20;

// Reads the journal at path from `since` (from its first record when
// nothing was read before or the bytes before `since` changed; the visitor
// is then told startOver()).
FileRead readJournalFile(
    const std::string &path, const std::optional<ReadPoint> &since, RecordVisitor &visitor);

// The checksum of up to 64 bytes before `end`, as ReadPoint keeps it.
inline constexpr std::size_t kTailBytes = 64;

} // namespace parlova::journal
