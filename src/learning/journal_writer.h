#pragma once
// This device's own journal in the synced folder: the one file the device
// writes there, only ever appended to. Plain C++ and POSIX.
//
// An append is one write() of whole lines (the bank and question named
// first when the file has not named them yet), then fdatasync(), so a
// grade is on the disk before the next question shows; a write cut short
// leaves a line without its newline, which readers skip, and the next
// append starts with a newline of its own so that no record is glued to
// it. Two copies of the program on one machine share the device and the
// file: each append holds an exclusive flock() and first reads what the
// other appended. A file replaced under the writer (an engine's rename)
// is opened again by name, never written through the old descriptor; a
// file of another device or a newer format is never written. The device's
// version-1 journal (legacyJournalName) is only read: its records count as
// held, and new ones are numbered after them.

#include "learning/journal_format.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace parlova::journal {

// A message that names the file and the cause.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct NewGrade {
    std::string bank; // identity
    std::string question; // identity
    std::string section; // where it was graded (empty: not known)
    std::int64_t timeMs { 0 };
    int rating { 0 };
    int fuzz { -1 };
    // 0: the next number. Otherwise a record of this device kept elsewhere
    // (the local progress file) and missing from the file: written again
    // with the number it had.
    std::uint64_t seq { 0 };
};

class JournalWriter {
public:
    JournalWriter(std::string folder, std::string device);
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    const std::string &path() const { return path_; }
    const std::string &device() const { return device_; }

    // Appends the grades in one write and flushes them to the disk.
    // Returns their sequence numbers. Throws JournalError.
    std::vector<std::uint64_t> append(const std::vector<NewGrade> &grades);
    // "Forget every grade of this bank up to now": a record like a grade.
    std::uint64_t appendForget(const std::string &bank, std::int64_t timeMs);

    // New records are numbered above seq (numbers this device used in
    // records kept elsewhere).
    void reserve(std::uint64_t seq);
    // The number and time of each of this device's records the file holds,
    // ascending (read from the file when first asked): a record of this
    // device is in the file when both match, as a copy of the device's
    // settings on another machine may have used the same number. Throws
    // JournalError.
    using Recorded = std::pair<std::uint64_t, std::int64_t>;
    const std::vector<Recorded> &recorded();

private:
    void lockAndCatchUp();
    void scanLegacy();
    void unlock();
    void openFile(bool mayWaitForRename);
    void closeFile();
    // Reads what the file holds beyond what was read; false when the file
    // was made anew and must be opened again.
    bool scan();
    void write(const std::string &bytes);
    [[noreturn]] void fail(const std::string &cause) const;

    std::string folder_;
    std::string device_;
    std::string path_;
    int fd_ { -1 };
    std::uint64_t inode_ { 0 };
    std::uint64_t devId_ { 0 };
    bool hadFile_ { false };

    // What the file holds, as far as read.
    bool scanned_ { false };
    std::uint64_t knownSize_ { 0 };
    std::uint32_t knownTail_ { 0 };
    bool needsNewline_ { false };
    std::unordered_map<std::string, std::uint32_t> banks_;
    // Keyed by the bank's number, a space and the question's identity.
    std::unordered_map<std::string, std::uint32_t> questions_;
    std::uint32_t lastBank_ { 0 };
    std::uint32_t lastQuestion_ { 0 };
    std::uint64_t lastSeq_ { 0 };
    std::uint64_t reserved_ { 0 };
    std::vector<Recorded> recorded_;
    bool recordedSorted_ { true };
    // The device's version-1 journal, read once.
    bool legacyScanned_ { false };
    std::vector<Recorded> legacy_;
    std::vector<Recorded> withLegacy_;
};

} // namespace parlova::journal
