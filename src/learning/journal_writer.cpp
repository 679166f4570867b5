/*
 * Keeps one device's append-only journal file in a shared folder and adds grade and forget records
 * to it. Each append and each call to recorded() goes through lockAndCatchUp. That call opens the
 * file by name, takes an exclusive flock and checks that the name still points at the open inode.
 * It then reads whatever was added since the last known size and tail checksum, and ScanVisitor
 * turns those records into the bank, question and sequence maps. append and appendForget build
 * every line in one string and hand it to write, which writes and fdatasyncs it; only then do they
 * merge the new numbers and release the lock. scanLegacy reads the version-1 journal until it gets
 * a complete answer, and its numbers raise the reserved floor and join recorded().
 */
#include "learning/journal_writer.h"

#include "learning/journal_file.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace parlova::journal {

namespace {

// An engine replacing our file leaves its name missing for a few
// milliseconds; a file we had open is looked for this long before it is
// made anew.
constexpr int kRenameWaits = 10;
constexpr auto kRenameWait = std::chrono::milliseconds(5);
// Replaced this many times in a row while we try to append: give up.
constexpr int kOpenAttempts = 5;

// Question numbers belong to a bank, so the map key joins the bank's number and the identity with
// a space: bank 3 and "q7" give "3 q7".
std::string questionKey(std::uint32_t bank, const std::string &identity)
{
    return std::to_string(bank) + ' ' + identity;
}

// Fsyncs the directory itself so that a newly created or renamed entry lasts a power cut; it
// returns false when the folder cannot be opened or synced, and both callers ignore that result.
bool syncFolder(const std::string &folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

// Writes straight into the writer's own members through references, so a scan that resumes
// mid-file adds to what earlier scans built.
class ScanVisitor final : public RecordVisitor {
public:
    ScanVisitor(std::unordered_map<std::string, std::uint32_t> &banks,
        std::unordered_map<std::string, std::uint32_t> &questions, std::uint32_t &lastBank,
        std::uint32_t &lastQuestion, std::uint64_t &lastSeq, std::vector<JournalWriter::Recorded> &recorded,
        bool &sorted)
        : banks_(banks)
        , questions_(questions)
        , lastBank_(lastBank)
        , lastQuestion_(lastQuestion)
        , lastSeq_(lastSeq)
        , recorded_(recorded)
        , sorted_(sorted)
    {
    }
    void bank(std::uint32_t n, std::string_view identity) override
    {
        banks_[std::string(identity)] = n;
        // The counter keeps the highest number seen, not a count, so a new bank gets a number
        // above every one already in the file even when there are gaps.
        lastBank_ = std::max(lastBank_, n);
    }
    void question(std::uint32_t n, std::uint32_t bank, std::string_view identity, std::string_view) override
    {
        questions_[questionKey(bank, std::string(identity))] = n;
        lastQuestion_ = std::max(lastQuestion_, n);
    }
    void grade(const GradeRecord &r) override { add(r.seq, r.timeMs); }
    void forget(const ForgetRecord &r) override { add(r.seq, r.timeMs); }
    // Resets every value derived from the file, the same state scan() sets before it reads from
    // the top.
    void startOver() override
    {
        banks_.clear();
        questions_.clear();
        lastBank_ = lastQuestion_ = 0;
        lastSeq_ = 0;
        recorded_.clear();
        sorted_ = true;
    }

private:
    void add(std::uint64_t seq, std::int64_t time)
    {
        const JournalWriter::Recorded r { seq, time };
        // A pair not strictly above the last one marks the list unsorted; recorded() sorts and
        // removes duplicates only then.
        if (!recorded_.empty() && r <= recorded_.back())
            sorted_ = false;
        recorded_.push_back(r);
        lastSeq_ = std::max(lastSeq_, seq);
    }
    std::unordered_map<std::string, std::uint32_t> &banks_;
    std::unordered_map<std::string, std::uint32_t> &questions_;
    std::uint32_t &lastBank_;
    std::uint32_t &lastQuestion_;
    std::uint64_t &lastSeq_;
    std::vector<JournalWriter::Recorded> &recorded_;
    bool &sorted_;
};

// The numbers and times of the records of the device's version-1 journal.
class LegacyVisitor final : public RecordVisitor {
public:
    std::vector<JournalWriter::Recorded> recorded;
    void bank(std::uint32_t, std::string_view) override { }
    void question(std::uint32_t, std::uint32_t, std::string_view, std::string_view) override { }
    void grade(const GradeRecord &r) override { recorded.emplace_back(r.seq, r.timeMs); }
    void forget(const ForgetRecord &r) override { recorded.emplace_back(r.seq, r.timeMs); }
    void startOver() override { recorded.clear(); }
};

} // namespace

// A device identity that isDeviceIdentity refuses is rejected before any path is built, so the
// file name is only ever made from an accepted identity.
JournalWriter::JournalWriter(std::string folder, std::string device)
    : folder_(std::move(folder))
    , device_(std::move(device))
{
    if (!isDeviceIdentity(device_))
        throw JournalError("\"" + device_ + "\" is not a device identity");
    path_ = folder_ + '/' + journalName(device_);
}

void JournalWriter::scanLegacy()
{
    if (legacyScanned_)
        return;
    LegacyVisitor visitor;
    const FileRead read = readJournalFile(folder_ + '/' + legacyJournalName(device_), std::nullopt, visitor);
    // A legacy file whose header names another device is ignored but still counts as scanned, so
    // it is not read again.
    if (read.status == FileStatus::Read && read.header.device == device_) {
        legacy_ = std::move(visitor.recorded);
        // Sorted and de-duplicated here because recorded() merges it with set_union, which needs
        // both ranges ascending.
        std::sort(legacy_.begin(), legacy_.end());
        legacy_.erase(std::unique(legacy_.begin(), legacy_.end()), legacy_.end());
        // New records are numbered after the old file's.
        if (!legacy_.empty())
            reserve(std::max_element(legacy_.begin(), legacy_.end())->first);
    } else if (read.status == FileStatus::Incomplete) {
        return; // looked at again with the next append
    }
    legacyScanned_ = true;
}

JournalWriter::~JournalWriter()
{
    closeFile();
}

// Always throws, and is marked noreturn, so control never continues past a call to it.
void JournalWriter::fail(const std::string &cause) const
{
    throw JournalError("The progress journal \"" + path_ + "\" cannot be written: " + cause + ".");
}

void JournalWriter::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// When the file existed before, this waits up to 10 tries of 5 ms (50 ms in all) for the name to
// reappear before creating a new file; the first successful stat ends the wait.
void JournalWriter::openFile(bool mayWaitForRename)
{
    for (int wait = 0; mayWaitForRename && wait < kRenameWaits; ++wait) {
        struct stat st { };
        if (::stat(path_.c_str(), &st) == 0)
            break;
        std::this_thread::sleep_for(kRenameWait);
    }
    for (int attempt = 0;; ++attempt) {
        // O_NOFOLLOW refuses a symbolic link at the name, and only ENOENT leads to creation;
        // O_EXCL on the create means only one of two racing processes makes the file.
        int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
            // Made meanwhile by another copy: opened as it is. A name that
            // exists and cannot be opened (a link to nothing) is no file of ours.
            if (fd < 0 && errno == EEXIST && attempt < kOpenAttempts)
                continue;
            if (fd >= 0)
                syncFolder(folder_); // the new name survives a power cut too
        }
        // Any other open error, or EEXIST once kOpenAttempts is used up, ends in a JournalError.
        if (fd < 0)
            fail(std::strerror(errno));
        struct stat st { };
        if (::fstat(fd, &st) != 0) {
            const int e = errno;
            ::close(fd);
            fail(std::strerror(e));
        }
        // The inode and device id kept here are what lockAndCatchUp compares the name against to
        // notice a replacement; hadFile_ makes every later reopen wait for a rename first.
        fd_ = fd;
        inode_ = std::uint64_t(st.st_ino);
        devId_ = std::uint64_t(st.st_dev);
        hadFile_ = true;
        return;
    }
}

void JournalWriter::unlock()
{
    if (fd_ >= 0)
        ::flock(fd_, LOCK_UN);
}

// Returns holding the exclusive lock, on a descriptor that matches the current name, with the
// in-memory state read up to the end of the file.
void JournalWriter::lockAndCatchUp()
{
    scanLegacy();
    // There are at most kOpenAttempts rounds, and each round that finds the file replaced, or
    // rebuilt by scan, closes the descriptor and opens again.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (fd_ < 0)
            openFile(hadFile_);
        // flock blocks until the other copy's append is over; a wait cut short by a signal is
        // retried.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR)
                fail(std::strerror(errno));
        }
        struct stat mine {
        }, named {};
        if (::fstat(fd_, &mine) != 0)
            fail(std::strerror(errno));
        // Comparing the name's inode and device with the open descriptor's catches a rename over
        // the file, or its removal, that happened before the lock was taken.
        if (::stat(path_.c_str(), &named) != 0 || std::uint64_t(named.st_ino) != inode_
            || std::uint64_t(named.st_dev) != devId_) {
            // Replaced or removed under us: what the name holds now is read afresh.
            unlock();
            closeFile();
            scanned_ = false;
            continue;
        }
        // The rescan is skipped only when the size is what was last left and no torn line is
        // pending; any other size means another copy has appended.
        if (!scanned_ || std::uint64_t(mine.st_size) != knownSize_ || needsNewline_) {
            bool current = false;
            // The lock is released before an exception from scan is rethrown, so a writer that
            // gave up does not block another copy.
            try {
                current = scan();
            } catch (...) {
                unlock();
                throw;
            }
            // false means scan rebuilt the file by rename and the open descriptor still refers to
            // the old inode.
            if (!current) {
                unlock();
                closeFile();
                scanned_ = false;
                continue;
            }
        }
        return;
    }
    fail("it was replaced again and again while being written");
}

bool JournalWriter::scan()
{
    if (!scanned_) {
        banks_.clear();
        questions_.clear();
        lastBank_ = lastQuestion_ = 0;
        lastSeq_ = 0;
        recorded_.clear();
        recordedSorted_ = true;
    }
    ScanVisitor visitor(banks_, questions_, lastBank_, lastQuestion_, lastSeq_, recorded_, recordedSorted_);
    // Reading resumes at the known end and passes along the checksum of the bytes before it; a
    // first read, or a known size of 0, reads from the top.
    const std::optional<ReadPoint> since = scanned_ && knownSize_ > 0
        ? std::optional<ReadPoint>(ReadPoint { knownSize_, knownTail_ })
        : std::nullopt;
    const FileRead read = readJournalFile(path_, since, visitor);
    switch (read.status) {
    case FileStatus::Read:
        if (read.header.device != device_)
            fail("it holds the grades of device " + read.header.device);
        knownSize_ = read.point.end;
        knownTail_ = read.point.tail;
        // A torn last line makes the next append start with a newline.
        needsNewline_ = read.torn;
        break;
    case FileStatus::Incomplete: {
        // An empty file is a valid start, because the next append writes the header itself.
        if (read.size == 0) {
            knownSize_ = 0;
            knownTail_ = 0;
            needsNewline_ = false;
            break;
        }
        // The first line of our own file was cut short: the file holds no
        // record, so it is made again, whole, in one rename.
        const std::string temporary = folder_ + "/." + journalName(device_) + ".new";
        const std::string header = headerLine(device_);
        // The header goes to a hidden temporary file, is flushed, then renamed over the name, so
        // the name holds either the cut-short file or a whole header.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail(std::strerror(errno));
        const bool ok
            = ::write(fd, header.data(), header.size()) == ssize_t(header.size()) && ::fdatasync(fd) == 0;
        // errno is saved before close can change it; when only the rename fails, the rename's own
        // errno is reported instead.
        const int e = errno;
        ::close(fd);
        if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0) {
            ::unlink(temporary.c_str());
            fail(std::strerror(ok ? errno : e));
        }
        syncFolder(folder_);
        // The new file has its own inode, so the caller has to reopen it.
        return false;
    }
    // Every remaining status ends in a throw, and scanned_ stays as it was.
    case FileStatus::Missing:
        fail("it disappeared while being read");
    case FileStatus::NotAJournal:
        fail("it is not a Talking Parlova progress journal");
    case FileStatus::Newer:
        fail("it was written by a newer version of Talking Parlova");
    case FileStatus::Failed:
        fail(read.error);
    }
    scanned_ = true;
    return true;
}

// Loops until every byte is written, since write may take only part; on an error scanned_ is
// cleared, so the next lockAndCatchUp rereads from the top whatever part reached the file.
void JournalWriter::write(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            // Whatever part was written is read again before the next append.
            scanned_ = false;
            unlock();
            fail(std::strerror(e));
        }
        done += std::size_t(n);
    }
    // The bytes are on the disk before the numbers go back to the caller.
    if (::fdatasync(fd_) != 0) {
        const int e = errno;
        scanned_ = false;
        unlock();
        fail(std::strerror(e));
    }
    struct stat st { };
    std::string tail(kTailBytes, '\0');
    // If the new size or tail cannot be read, the state is marked unscanned instead of failing,
    // because the data is already written and flushed.
    if (::fstat(fd_, &st) != 0) {
        scanned_ = false;
        return;
    }
    knownSize_ = std::uint64_t(st.st_size);
    // The tail is the last kTailBytes bytes, or the whole file when it is shorter: a 10-byte file
    // shorter than kTailBytes gives from 0 and reads all 10 bytes.
    const std::uint64_t from = knownSize_ - std::min<std::uint64_t>(kTailBytes, knownSize_);
    const ssize_t got = ::pread(fd_, tail.data(), std::size_t(knownSize_ - from), off_t(from));
    if (got != ssize_t(knownSize_ - from)) {
        scanned_ = false;
        return;
    }
    tail.resize(std::size_t(got));
    // This checksum and knownSize_ let the next scan resume here rather than from the top.
    knownTail_ = crc32(tail);
    needsNewline_ = false;
}

std::vector<std::uint64_t> JournalWriter::append(const std::vector<NewGrade> &grades)
{
    // Every grade is checked before the lock is taken, so one bad grade rejects the whole batch
    // and nothing is written.
    for (const NewGrade &g : grades) {
        if (g.bank.empty() || g.bank.size() > kMaxIdentityBytes || g.question.empty()
            || g.question.size() > kMaxIdentityBytes)
            fail("a bank or question identity is empty or longer than " + std::to_string(kMaxIdentityBytes)
                + " bytes");
        if (g.rating < 1 || g.rating > 4 || g.fuzz < -1 || g.fuzz > 999 || g.timeMs < 0)
            fail("a grade is out of range");
    }
    lockAndCatchUp();
    std::string bytes;
    if (needsNewline_)
        bytes += '\n'; // ends the piece a cut-short write left
    // An empty file gets its header first, in the same write as its records.
    if (knownSize_ == 0)
        bytes += headerLine(device_);
    // Names made for this append, kept only once it is on the disk.
    std::unordered_map<std::string, std::uint32_t> newBanks, newQuestions;
    std::uint32_t lastBank = lastBank_, lastQuestion = lastQuestion_;
    // New numbers start above both what the file holds and the reserved floor: with lastSeq_ 12
    // and reserved_ 20, the first new grade gets 21.
    std::uint64_t lastSeq = std::max(lastSeq_, reserved_);
    std::vector<std::uint64_t> out;
    out.reserve(grades.size());
    // Looks in the known map, then among the names made earlier in this batch; 0 means "not named
    // yet", which is why numbering starts at 1.
    const auto find = [](const auto &map, const auto &added, const std::string &key) -> std::uint32_t {
        if (const auto it = map.find(key); it != map.end())
            return it->second;
        if (const auto it = added.find(key); it != added.end())
            return it->second;
        return 0;
    };
    for (const NewGrade &g : grades) {
        std::uint32_t bank = find(banks_, newBanks, g.bank);
        if (bank == 0) {
            bank = ++lastBank;
            newBanks.emplace(g.bank, bank);
            bytes += bankLine(bank, g.bank);
        }
        std::string key = questionKey(bank, g.question);
        std::uint32_t question = find(questions_, newQuestions, key);
        if (question == 0) {
            question = ++lastQuestion;
            bytes += questionLine(question, bank, g.question, g.section);
            newQuestions.emplace(std::move(key), question);
        }
        // A grade that carries its own seq keeps it and lifts lastSeq to it: after lastSeq 5,
        // grades with seq 0, 30 and 0 get 6, 30 and 31.
        const std::uint64_t seq = g.seq != 0 ? g.seq : ++lastSeq;
        lastSeq = std::max(lastSeq, seq);
        bytes += gradeLine({ seq, g.timeMs, question, g.rating, g.fuzz });
        out.push_back(seq);
    }
    // The maps and counters change only after write succeeds, so a throw leaves them as they were
    // before the append.
    write(bytes);
    banks_.merge(newBanks);
    questions_.merge(newQuestions);
    lastBank_ = lastBank;
    lastQuestion_ = lastQuestion;
    lastSeq_ = lastSeq;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // grades[i] pairs with out[i] because both follow the batch order.
        const Recorded r { out[i], grades[i].timeMs };
        if (!recorded_.empty() && r <= recorded_.back())
            recordedSorted_ = false;
        recorded_.push_back(r);
    }
    unlock();
    return out;
}

// Follows the same steps as append for a single forget record: the bank is named first when the
// file does not know it, and the seq is one above both the file's highest and the reserved floor.
std::uint64_t JournalWriter::appendForget(const std::string &bank, std::int64_t timeMs)
{
    if (bank.empty() || bank.size() > kMaxIdentityBytes)
        fail("a bank identity is empty or too long");
    lockAndCatchUp();
    std::string bytes;
    if (needsNewline_)
        bytes += '\n';
    if (knownSize_ == 0)
        bytes += headerLine(device_);
    std::uint32_t number = 0;
    if (const auto it = banks_.find(bank); it != banks_.end()) {
        number = it->second;
    } else {
        number = lastBank_ + 1;
        bytes += bankLine(number, bank);
    }
    const std::uint64_t seq = std::max(lastSeq_, reserved_) + 1;
    bytes += forgetLine({ seq, timeMs, number });
    write(bytes);
    banks_.emplace(bank, number);
    lastBank_ = std::max(lastBank_, number);
    lastSeq_ = seq;
    const Recorded r { seq, timeMs };
    if (!recorded_.empty() && r <= recorded_.back())
        recordedSorted_ = false;
    recorded_.push_back(r);
    unlock();
    return seq;
}

// Only ever raises the floor; a number below the one already reserved has no effect.
void JournalWriter::reserve(std::uint64_t seq)
{
    reserved_ = std::max(reserved_, seq);
}

// Catches up with the file under the lock, then releases it, since everything after that touches
// only memory.
const std::vector<JournalWriter::Recorded> &JournalWriter::recorded()
{
    lockAndCatchUp();
    unlock();
    if (!recordedSorted_) {
        std::sort(recorded_.begin(), recorded_.end());
        // unique drops pairs repeated with the same seq and time; the same seq with a different
        // time stays, as two entries.
        recorded_.erase(std::unique(recorded_.begin(), recorded_.end()), recorded_.end());
        recordedSorted_ = true;
    }
    if (legacy_.empty())
        return recorded_;
    // The old file's records are this device's too.
    withLegacy_.clear();
    // set_union of the two ascending lists keeps a single copy of any pair found in both;
    // withLegacy_ is rebuilt on each call.
    std::set_union(recorded_.begin(), recorded_.end(), legacy_.begin(), legacy_.end(),
        std::back_inserter(withLegacy_));
    return withLegacy_;
}

} // namespace parlova::journal
