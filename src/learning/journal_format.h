#pragma once
// The progress journal: what one device graded, kept in a folder that a
// synchronising engine (Syncthing, Nextcloud and the like) copies between
// the learner's machines. Each device appends to a file of its own and
// never changes a byte it wrote; every machine reads every device's file
// and computes the same cards from the same grades. Plain C++ with the
// standard library only, shared by the program, parlova-schedule and the
// benchmarks.
//
// The file is UTF-8 text, one record a line, fields apart by one space,
// the last field of every line the CRC-32 (IEEE, as zlib computes it) of
// the line before that space, in eight lowercase hex digits:
//
//   talking-parlova-journal 2 <device> <crc>          the first line
//   b <n> <bank identity> <crc>                       bank number n
//   q <n> <bank n> <question identity> <section> <crc>   question number n
//   <seq> <time ms> <question n> <rating> <fuzz> <crc>   a grade
//   f <seq> <time ms> <bank n> <crc>                  "forget this bank"
//
// Numbers are the file's own: a bank or question is named once, before
// its first grade, so a grade line stays short (about 40 bytes). <seq>
// counts the device's records from 1; <time ms> is ms since 1970 UTC on
// the grading machine's clock; <rating> 1 to 4; <fuzz> the draw that
// spread the interval, in thousandths (0 to 999), or "-" for none.
// Identities are any text: bytes from 0x00 to 0x20, 0x7f and '%' are
// written as %XX. A question's identity is the one it has in its bank
// (bank/question_identity.h); <section> is the section it was graded in,
// where a machine that never saw it grade files its card.
//
// Version 1 (files named "progress-<device>.journal") named a question by
// "key:<section>/<ID>/<text hash>" and had no <section> field; its files
// are still read, such a name standing for the identity derived from it.
// Version 2 files are named "progress-<device>.v2.journal", so a device's
// old file stays as it was and a program of version 1 leaves the new one
// alone (its header names a newer version).
//
// A line without its newline (a write cut short, a copy caught mid-way)
// is not read until it is whole; a whole line whose checksum or fields are
// wrong is damage, skipped and counted. A file whose first line names a
// newer version of the format is left alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parlova::journal {

inline constexpr int kFormatVersion = 2;
inline constexpr std::string_view kMagic = "talking-parlova-journal";
// Identities are at most this long: a bank's ("uuid:" and 36 characters)
// and a question's are far shorter, and a line stays within kMaxLineBytes
// even when every byte is escaped.
inline constexpr std::size_t kMaxIdentityBytes = 300;
// A longer line is damage, not a record.
inline constexpr std::size_t kMaxLineBytes = 1024;
// The file-local numbers of banks and questions.
inline constexpr std::uint32_t kMaxNumber = 100'000'000;

// Own journals are named "progress-<device>.v2.journal"; copies the engines
// make ("progress-X.sync-conflict-20260101-120000-ABCDEFG.journal",
// "progress-X (conflicted copy 2026-01-01).journal") keep the prefix and
// the ending and are read as journals too.
inline constexpr std::string_view kFilePrefix = "progress-";
inline constexpr std::string_view kFileSuffix = ".journal";

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

struct GradeRecord {
    std::uint64_t seq { 0 };
    std::int64_t timeMs { 0 };
    std::uint32_t question { 0 }; // the file's number
    int rating { 0 }; // 1 to 4
    int fuzz { -1 }; // 0 to 999, -1 none
    bool operator==(const GradeRecord &) const = default;
};

struct ForgetRecord {
    std::uint64_t seq { 0 };
    std::int64_t timeMs { 0 };
    std::uint32_t bank { 0 }; // the file's number
    bool operator==(const ForgetRecord &) const = default;
};

// What a reader is told, in file order.
class RecordVisitor {
public:
    virtual ~RecordVisitor() = default;
    virtual void bank(std::uint32_t n, std::string_view identity) = 0;
    // section: empty in a version-1 file.
    virtual void question(std::uint32_t n, std::uint32_t bank, std::string_view identity, std::string_view section)
        = 0;
    virtual void grade(const GradeRecord &record) = 0;
    virtual void forget(const ForgetRecord &record) = 0;
    // The file is read again from its first record: numbers it named
    // before mean nothing now.
    virtual void startOver() { }
};

enum class HeaderStatus {
    Incomplete, // no whole first line yet
    NotAJournal, // a first line that is not a journal's header
    Newer, // a header of a newer version of the format
    Ok,
};

struct Header {
    HeaderStatus status { HeaderStatus::Incomplete };
    int version { 0 };
    std::string device;
    std::size_t length { 0 }; // bytes of the first line with its newline
};

// Reads the first line of a file's bytes.
Header readHeader(std::string_view bytes);

struct ReadResult {
    std::size_t end { 0 }; // bytes read: up to the end of the last whole line
    std::size_t damaged { 0 }; // whole lines that are not records
};

// Reads the records in bytes (which follow the header, or a point read
// before); a trailing piece without its newline is left for later.
ReadResult readRecords(std::string_view bytes, RecordVisitor &visitor);

// Lines as a writer makes them, each with its checksum and newline.
std::string headerLine(std::string_view device);
std::string bankLine(std::uint32_t n, std::string_view identity);
// Without a section: a version-1 line.
std::string questionLine(
    std::uint32_t n, std::uint32_t bank, std::string_view identity, std::string_view section = {});
std::string gradeLine(const GradeRecord &record);
std::string forgetLine(const ForgetRecord &record);

// Whether a file name in the folder is a journal to read (a device's own
// or a copy an engine made of one); hidden and temporary files are not.
bool isJournalName(std::string_view name);
// The name of a device's own journal.
std::string journalName(std::string_view device);
// The name version 1 gave it: read, never written.
std::string legacyJournalName(std::string_view device);
// A device identity as the program makes them: 1 to 64 of [0-9a-z-].
bool isDeviceIdentity(std::string_view device);

} // namespace parlova::journal
