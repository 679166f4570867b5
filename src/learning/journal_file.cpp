/*
 * Opens a journal read-only, checks that it is a regular file whose first line is a valid journal
 * header, then passes its whole lines to a RecordVisitor through readRecords, one chunk at a time.
 * A ReadPoint from an earlier reading lets it resume, but only if the checksum of the bytes before
 * the old end still matches; otherwise it reads again from just after the header. The returned
 * point marks the end of the last whole line, and the caller passes it back as `since` next time.
 */
#include "learning/journal_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlova::journal {

namespace {

// Closes the descriptor when the scope ends, so each early return in readJournalFile releases the
// file; copying is deleted so it is never closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to size bytes at offset; false on an error (errno set).
bool readAt(int fd, std::uint64_t offset, std::size_t size, std::string &out)
{
    // A zero return from pread ends the loop with a short result that still counts as success, so
    // a file that shrank reads as fewer bytes, not as an error.
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, size - got, off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    out.resize(got);
    return true;
}

} // namespace

FileRead readJournalFile(
    const std::string &path, const std::optional<ReadPoint> &since, RecordVisitor &visitor)
{
    FileRead result;
    // Must run straight after the failing call, before anything else can overwrite errno.
    const auto failed = [&] {
        result.status = FileStatus::Failed;
        result.error = std::strerror(errno);
        return result;
    };
    // With O_NONBLOCK, a FIFO or device at this name cannot block the open; the fstat check below
    // then rejects anything that is not a regular file.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            result.status = FileStatus::Missing;
            return result;
        }
        return failed();
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return failed();
    if (!S_ISREG(st.st_mode)) {
        result.status = FileStatus::NotAJournal;
        return result;
    }
    result.size = std::uint64_t(st.st_size);

    std::string buffer;
    // The header is one line, so kMaxLineBytes + 1 bytes are enough for readHeader to find its
    // newline or tell that none is coming; a 10-byte file reads all 10.
    if (!readAt(fd.get(), 0, std::min<std::size_t>(kMaxLineBytes + 1, result.size), buffer))
        return failed();
    result.header = readHeader(buffer);
    switch (result.header.status) {
    case HeaderStatus::Incomplete:
        result.status = FileStatus::Incomplete;
        return result;
    case HeaderStatus::NotAJournal:
        result.status = FileStatus::NotAJournal;
        return result;
    case HeaderStatus::Newer:
        result.status = FileStatus::Newer;
        return result;
    case HeaderStatus::Ok:
        break;
    }

    std::uint64_t from = result.header.length;
    // A point inside the header or past the current size cannot be resumed from, so the file is
    // read from its first record.
    if (since && since->end >= from && since->end <= result.size) {
        // For example, an end of 40 checksums bytes 0..39, and an end of 1000 checksums bytes
        // 936..999.
        const std::uint64_t tailStart = since->end - std::min<std::uint64_t>(kTailBytes, since->end);
        if (!readAt(fd.get(), tailStart, std::size_t(since->end - tailStart), buffer))
            return failed();
        if (crc32(buffer) == since->tail)
            from = since->end;
    }
    result.fromStart = from == result.header.length;
    // Only a caller that read before has something to undo; a first reading is not told
    // startOver().
    if (result.fromStart && since)
        visitor.startOver();

    // Whole lines a chunk at a time; the piece after a chunk's last newline
    // starts the next chunk.
    std::uint64_t at = from;
    result.point.end = from;
    std::string chunk;
    std::string carried;
    while (at < result.size) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kReadChunk, result.size - at));
        if (!readAt(fd.get(), at, want, chunk))
            return failed();
        if (chunk.empty())
            break; // shorter than it was: the rest is read next time
        at += chunk.size();
        std::string_view bytes = chunk;
        if (!carried.empty()) {
            carried += chunk;
            bytes = carried;
        }
        const ReadResult read = readRecords(bytes, visitor);
        result.damaged += read.damaged;
        // The offset just past the last parsed newline. For example, with at 3000, 200 carried
        // bytes plus a 1300-byte chunk (bytes 1500) and read.end 1400, it is 3000 - 100 = 2900.
        result.point.end = at - (bytes.size() - read.end);
        std::string rest(bytes.substr(read.end));
        if (rest.size() > kMaxLineBytes) {
            // No newline in a line's length: damage, skipped up to the next one.
            ++result.damaged;
            rest.clear();
        }
        carried = std::move(rest);
    }
    result.torn = result.point.end < result.size;
    // This is the same checksum that the resume check above compares against on the next reading.
    const std::uint64_t tailStart = result.point.end - std::min<std::uint64_t>(kTailBytes, result.point.end);
    if (!readAt(fd.get(), tailStart, std::size_t(result.point.end - tailStart), buffer))
        return failed();
    result.point.tail = crc32(buffer);
    result.status = FileStatus::Read;
    return result;
}

} // namespace parlova::journal
