/*
 * Splits a stream into lines through one fixed block, parses each line into card id, time and
 * rating, and formats line numbers and card ids for messages. LineReader::next hands out views
 * into its block, and parseReviewLine points cardId into that same text, so both are valid only
 * until the next call. Before each read, unread bytes move to the block's start. The block is
 * larger than any allowed line, so a line that fits is always found whole.
 */
#include "review_lines.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace parlova::schedule {

namespace {

// Read in blocks this large; a line always fits in one.
constexpr std::size_t kBlock = 64 * 1024;
// The + 1 leaves room for the newline after a line of the greatest length.
static_assert(kBlock > kMaxLineLength + 1);

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

template <typename T> bool number(std::string_view text, T &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

LineReader::LineReader(std::FILE *in)
    : in_(in)
    , buffer_(kBlock)
{
}

LineReader::Result LineReader::next(std::string_view &line)
{
    for (;;) {
        const char *from = buffer_.data() + begin_;
        const char *to = buffer_.data() + end_;
        if (const char *newline = std::find(from, to, '\n'); newline != to) {
            ++lineNumber_;
            // A newline can be found within the block yet past the limit, so length is checked
            // here too.
            if (std::size_t(newline - from) > kMaxLineLength)
                return Result::TooLong;
            line = std::string_view(from, std::size_t(newline - from));
            begin_ = std::size_t(newline - buffer_.data()) + 1;
            return Result::Line;
        }
        // No newline in what is buffered: already too long, the end, or read on.
        if (end_ - begin_ > kMaxLineLength) {
            ++lineNumber_;
            return Result::TooLong;
        }
        if (eof_) {
            if (begin_ == end_)
                return Result::End;
            ++lineNumber_;
            // A last line without a newline is still handed out.
            line = std::string_view(from, end_ - begin_);
            begin_ = end_;
            return Result::Line;
        }
        std::copy(from, to, buffer_.data());
        end_ -= begin_;
        begin_ = 0;
        errno = 0;
        const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, in_);
        end_ += got;
        if (got == 0) {
            if (std::ferror(in_)) {
                // If the failed read left errno at zero, EIO is reported instead, so strerror
                // gives a cause.
                readError_ = errno ? errno : EIO;
                ++lineNumber_;
                return Result::ReadError;
            }
            eof_ = true;
        }
    }
}

std::string parseReviewLine(std::string_view line, long lineNumber, ReviewLine &out, bool &skip)
{
    const std::string_view text = trim(line);
    skip = text.empty() || (lineNumber == 1 && text == "card_id,unix_ms,rating");
    if (skip)
        return {};
    const std::size_t comma1 = text.find(',');
    // comma2 stays npos when there is no first comma, so one check refuses zero, one or more than
    // two commas.
    const std::size_t comma2 = comma1 == std::string_view::npos ? comma1 : text.find(',', comma1 + 1);
    if (comma2 == std::string_view::npos || text.find(',', comma2 + 1) != std::string_view::npos)
        return "expected three fields: card_id,unix_ms,rating";
    out.cardId = trim(text.substr(0, comma1));
    if (out.cardId.empty())
        return "empty card_id";
    if (!number(trim(text.substr(comma1 + 1, comma2 - comma1 - 1)), out.ms))
        return "unix_ms is not a whole number";
    // A year 1 to 9999 in milliseconds, so due times stay far from overflow.
    if (out.ms < -62'135'596'800'000 || out.ms > 253'402'300'799'999)
        return "unix_ms is outside the years 1 to 9999";
    if (!number(trim(text.substr(comma2 + 1)), out.rating) || out.rating < 1 || out.rating > 4)
        return "rating is not 1, 2, 3 or 4";
    return {};
}

std::string lineProblem(long lineNumber, const std::string &cause)
{
    return "line " + std::to_string(lineNumber) + ": " + cause;
}

std::string quotedId(std::string_view id)
{
    constexpr std::size_t kShown = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < std::min(id.size(), kShown); ++i)
        out += static_cast<unsigned char>(id[i]) < 0x20 || id[i] == 0x7f ? '?' : id[i];
    out += id.size() > kShown ? "...\"" : "\"";
    return out;
}

} // namespace parlova::schedule
