#pragma once
// Reading review lines "card_id,unix_ms,rating": lines no longer than
// kMaxLineLength, read through a fixed buffer, so an over-long line (or a
// file of one line without a newline) is refused once its first
// kMaxLineLength + 1 characters are seen, whatever its length.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace parlova::schedule {

// Longest input line, newline not counted; a longer one is refused.
inline constexpr std::size_t kMaxLineLength = 4096;

class LineReader {
public:
    explicit LineReader(std::FILE *in);

    enum class Result { Line, End, TooLong, ReadError };
    // The next line without its newline, valid until the next call. After
    // TooLong or ReadError nothing more is read; lineNumber() names the line.
    Result next(std::string_view &line);
    long lineNumber() const { return lineNumber_; }
    // errno of the failed read after ReadError.
    int readError() const { return readError_; }

private:
    std::FILE *in_;
    std::vector<char> buffer_;
    std::size_t begin_ { 0 };
    std::size_t end_ { 0 };
    bool eof_ { false };
    long lineNumber_ { 0 };
    int readError_ { 0 };
};

struct ReviewLine {
    std::string_view cardId;
    std::int64_t ms { 0 };
    int rating { 0 };
};

// Reads every review of `in`, calling review() for each in order; blank
// lines and a first line "card_id,unix_ms,rating" are skipped. review()
// returns an empty string to go on, or the cause of refusing the line. On a
// bad line, an over-long one or a read error returns false with `error`
// naming the line and the cause; the reviews before it have been handed on.
template <typename Review> bool readReviews(std::FILE *in, Review &&review, std::string &error);

// Parses one line (already known to be no longer than the limit); an empty
// result and `skip` true for a blank line or the header.
std::string parseReviewLine(std::string_view text, long lineNumber, ReviewLine &out, bool &skip);
// The line number and the cause as messages give them: "line 3: cause".
std::string lineProblem(long lineNumber, const std::string &cause);
// A card id as a message quotes it: at most 60 characters, controls as '?'.
std::string quotedId(std::string_view id);

template <typename Review> bool readReviews(std::FILE *in, Review &&review, std::string &error)
{
    LineReader reader(in);
    std::string_view text;
    for (;;) {
        switch (reader.next(text)) {
        case LineReader::Result::End:
            return true;
        case LineReader::Result::TooLong:
            error = lineProblem(reader.lineNumber(),
                "longer than " + std::to_string(kMaxLineLength)
                    + " characters, the most a review line may have (is this a file of reviews?); reading "
                      "stopped there");
            return false;
        case LineReader::Result::ReadError:
            error = lineProblem(
                reader.lineNumber(), std::string("cannot read: ") + std::strerror(reader.readError()));
            return false;
        case LineReader::Result::Line:
            break;
        }
        ReviewLine line;
        bool skip = false;
        std::string cause = parseReviewLine(text, reader.lineNumber(), line, skip);
        if (cause.empty() && !skip)
            cause = review(line, reader.lineNumber());
        if (!cause.empty()) {
            error = lineProblem(reader.lineNumber(), cause);
            return false;
        }
    }
}

} // namespace parlova::schedule
