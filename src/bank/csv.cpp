/*
 * Reads and writes RFC 4180 question files in plain C++. A Reader first checks the whole input as
 * UTF-8 with no NUL bytes. It then hands out one record per next() call, resuming a Cursor at the
 * saved byte offset and position so that line and column numbers carry across records. A
 * structural fault is kept in error_ and ends every later call. parseSection drives a Reader that
 * keeps four fields, checks the header and each row, and gathers capped, position-sorted problems;
 * writeSection and quoteField produce the form the reader reads back.
 */
#include "bank/csv.h"

#include <algorithm>
#include <map>

namespace parlova::csv {

namespace {

// Walks the bytes and keeps the line and column of the next one.
class Cursor {
public:
    // Works over the view it is given; `from` lets a new cursor carry on from the line and column
    // where an earlier one stopped, while offset() counts bytes from the start of this view.
    explicit Cursor(std::string_view bytes, Position from = {})
        : b_(bytes)
        , pos_(from)
    {
    }

    std::size_t offset() const { return i_; }

    bool atEnd() const { return i_ >= b_.size(); }
    // Gives '\0' past the end, so callers may look ahead without a bounds check; in the Reader a
    // real NUL never gets here, because the constructor's encoding check refuses it first.
    char peek(std::size_t ahead = 0) const { return i_ + ahead < b_.size() ? b_[i_ + ahead] : '\0'; }
    bool has(std::size_t ahead) const { return i_ + ahead < b_.size(); }
    Position where() const { return pos_; }

    void advance()
    {
        // Precondition: not atEnd(). The byte is taken before i_ moves on, so peek() below sees
        // the byte after it.
        const char c = b_[i_++];
        if (c == '\n' || (c == '\r' && peek() != '\n')) {
            ++pos_.line;
            pos_.column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++pos_.column; // a character's first byte; continuation bytes add nothing
        }
    }

    // Steps over a line break (LF, CRLF or a lone CR), if one is next.
    bool skipLineBreak()
    {
        // A CR is consumed together with an LF right after it, so CRLF is one break, not two.
        if (peek() == '\r') {
            advance();
            if (!atEnd() && peek() == '\n')
                advance();
            return true;
        }
        if (!atEnd() && peek() == '\n') {
            advance();
            return true;
        }
        return false;
    }

    bool atLineBreak() const { return !atEnd() && (peek() == '\n' || peek() == '\r'); }

private:
    std::string_view b_;
    std::size_t i_ { 0 };
    Position pos_;
};

// The length of the UTF-8 sequence that starts at s[0], or 0 if it is not a
// well-formed one (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t utf8Length(std::string_view s)
{
    const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = u(0);
    if (c < 0x80)
        return 1;
    std::size_t len = 0;
    // lo and hi narrow the second byte for the lead bytes where it decides validity: E0 needs
    // A0..BF (lower is overlong), ED stops at 9F (higher are surrogates), F0 needs 90..BF and F4
    // stops at 8F (higher passes U+10FFFF).
    unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        // 80..C1 (continuation bytes and overlong two-byte leads) and F5..FF never start a
        // sequence.
        return 0;
    }
    // A sequence cut short by the end of the input is malformed too; e.g. a lone C3 as the last
    // byte gives 0.
    if (s.size() < len || u(1) < lo || u(1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((u(k) & 0xC0) != 0x80)
            return 0;
    return len;
}

std::optional<Problem> checkEncoding(std::string_view bytes)
{
    // The cursor advances byte by byte beside i, so a problem carries the line and character
    // column of the offending byte.
    Cursor cur(bytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '\0')
            return Problem { cur.where(), "NUL character in the file" };
        const std::size_t len = utf8Length(bytes.substr(i));
        if (len == 0)
            return Problem { cur.where(), "not valid UTF-8 text (save the file as UTF-8)" };
        for (std::size_t k = 0; k < len; ++k)
            cur.advance();
        i += len;
    }
    return std::nullopt;
}

} // namespace

Reader::Reader(std::string_view bytes, std::size_t keep)
    : keep_(keep)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    bytes_ = bytes;
    error_ = checkEncoding(bytes);
    // After an encoding fault no record is read: next() returns false at once and error() tells
    // why.
    if (error_)
        at_ = bytes.size();
}

bool Reader::next(Record &record)
{
    // The record is emptied first, so a false return never leaves the previous record's fields in
    // it.
    record.fields.clear();
    record.count = 0;
    if (error_)
        return false;
    // The cursor resumes where the last record ended.
    Cursor cur(bytes_.substr(at_), pos_);
    // Saves how far this call read, in bytes and in line and column, for the next call; every
    // return path runs it, faults included.
    const auto finish = [&] {
        at_ += cur.offset();
        pos_ = cur.where();
    };
    // Only lines with nothing on them are skipped; a line of spaces is a record with one field.
    while (!cur.atEnd() && cur.skipLineBreak()) { } // wholly empty lines
    if (cur.atEnd()) {
        finish();
        return false;
    }
    std::string ignored;
    for (;;) {
        // Fields past keep_ are read into a scratch string that is cleared for each field, so they
        // cost only the longest one's memory; count still includes them.
        const bool kept = record.count < keep_;
        Field field;
        field.at = cur.where();
        std::string &text = kept ? field.text : ignored;
        ignored.clear();
        if (cur.peek() == '"') {
            cur.advance();
            for (;;) {
                if (cur.atEnd()) {
                    error_ = Problem { field.at, "unbalanced quote: the field that opens here is never closed" };
                    finish();
                    return false;
                }
                const char c = cur.peek();
                // A quote closes the field unless a second quote follows, and that pair stands for
                // one literal quote; e.g. "a""b" reads as a"b.
                if (c == '"') {
                    cur.advance();
                    if (cur.atEnd() || cur.peek() != '"')
                        break;
                    text += '"';
                    cur.advance();
                } else if (cur.atLineBreak()) {
                    // Any break inside quotes (LF, CRLF or a lone CR) becomes a single LF in the
                    // text.
                    text += '\n';
                    cur.skipLineBreak();
                } else {
                    text += c;
                    cur.advance();
                }
            }
            // After the closing quote only a comma, a line break or the end may follow; "ab"c is
            // refused here.
            if (!cur.atEnd() && cur.peek() != ',' && !cur.atLineBreak()) {
                error_ = Problem { cur.where(),
                    "unexpected character after a closing quote "
                    "(a quote inside a quoted field is written as \"\")" };
                finish();
                return false;
            }
        } else {
            while (!cur.atEnd() && cur.peek() != ',' && !cur.atLineBreak()) {
                if (cur.peek() == '"') {
                    error_ = Problem { cur.where(),
                        "quote inside an unquoted field (put the whole "
                        "field in quotes and write the quote as \"\")" };
                    finish();
                    return false;
                }
                text += cur.peek();
                cur.advance();
            }
        }
        ++record.count;
        if (kept)
            record.fields.push_back(std::move(field));
        // A comma always opens another field, so a trailing comma gives an empty last field: "a,"
        // followed by a line break counts 2 fields.
        if (!cur.atEnd() && cur.peek() == ',') {
            cur.advance();
            continue;
        }
        break;
    }
    // end is taken before the line break is skipped, so it points at the break itself or at the
    // end of the input.
    record.end = cur.where();
    cur.skipLineBreak();
    finish();
    return true;
}

Table parse(std::string_view bytes)
{
    Table table;
    Reader reader(bytes);
    Record record;
    // next() clears the record it fills, so the moved-from record can be passed in again each
    // time.
    while (reader.next(record))
        table.records.push_back(std::move(record));
    table.error = reader.error();
    return table;
}

std::string quoteField(std::string_view text)
{
    // A field without a comma, quote or line break goes out unchanged; any other is wrapped in
    // quotes with each quote doubled, e.g. say "hi" becomes "say ""hi""".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace parlova::csv

namespace parlova {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Only ASCII letters fold, so the header test does not depend on the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

bool isBlankText(std::string_view s)
{
    // Unicode's White_Space characters.
    const auto space = [](char32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
            || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
            || c == 0x3000;
    };
    // Each character is decoded from UTF-8 and tested; a malformed sequence makes the text not
    // blank, and an empty string is blank because the loop never runs.
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = csv::utf8Length(s.substr(i));
        if (len == 0)
            return false;
        char32_t c = static_cast<unsigned char>(s[i]);
        if (len > 1) {
            // The mask keeps the lead byte's payload bits (0x1F, 0x0F or 0x07 for 2, 3 or 4
            // bytes); e.g. C2 A0 gives 0x02, then (0x02 << 6) | 0x20 = 0xA0, the no-break space.
            c &= 0x7F >> len;
            for (std::size_t k = 1; k < len; ++k)
                c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!space(c))
            return false;
        i += len;
    }
    return true;
}

SectionFile parseSection(std::string_view bytes)
{
    SectionFile out;
    std::size_t moreProblems = 0;
    const auto problem = [&](const csv::Position &at, std::string message) {
        if (out.problems.size() < kMaxProblems)
            out.problems.push_back({ at, std::move(message) });
        else
            ++moreProblems;
    };
    // Four fields are enough to tell a record of three from a longer one.
    csv::Reader reader(bytes, 4);
    csv::Record rec;
    bool first = true;
    std::map<long long, int> firstLine; // ID -> line where it first appears
    while (reader.next(rec)) {
        const auto &f = rec.fields;
        if (first) {
            first = false;
            const char *names[] = { "ID", "Question", "Answer" };
            // The first record is the header: exactly three fields matching ID, Question and
            // Answer, letter case aside. It is checked once and never becomes a row.
            bool ok = rec.count == 3;
            for (std::size_t k = 0; ok && k < 3; ++k)
                ok = equalsIgnoringCase(f[k].text, names[k]);
            if (!ok)
                problem(f.front().at, "the first row must be the header ID,Question,Answer");
            continue;
        }
        // A short record is reported at its end, and a long one at its fourth field, the first one
        // too many.
        if (rec.count < 3) {
            problem(rec.end, "missing column: expected 3 (ID, Question, Answer), found " + std::to_string(rec.count));
            continue;
        }
        if (rec.count > 3) {
            problem(f[3].at, "too many columns: expected 3 (ID, Question, Answer), found " + std::to_string(rec.count));
            continue;
        }

        SectionRow row;
        row.line = f[0].at.line;
        const std::string &id = f[0].text;
        bool good = true;
        if (id.empty()) {
            problem(f[0].at, "empty ID");
            good = false;
        } else if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            problem(f[0].at, "ID \"" + id.substr(0, 40) + "\" is not a whole number");
            good = false;
        } else if (id.size() > 15) {
            problem(f[0].at, "ID " + id.substr(0, 40) + " is too large");
            good = false;
        } else {
            row.id = std::stoll(id);
            // emplace keeps the line where an ID first appeared, so every later duplicate points
            // back to it.
            const auto [it, fresh] = firstLine.emplace(row.id, row.line);
            if (!fresh) {
                problem(f[0].at,
                    "duplicate ID " + std::to_string(row.id) + " (first on line " + std::to_string(it->second) + ")");
                good = false;
            }
        }
        if (isBlankText(f[1].text)) {
            problem(f[1].at, "empty question");
            good = false;
        }
        if (isBlankText(f[2].text)) {
            problem(f[2].at, "empty answer");
            good = false;
        }
        // A row with any problem is left out of rows entirely; all its problems are still
        // reported.
        if (good) {
            row.question = f[1].text;
            row.answer = f[2].text;
            out.rows.push_back(std::move(row));
        }
    }
    // No record and no reader fault means the input held only line breaks, or nothing after an
    // optional byte order mark. In that case this one problem is all that is returned.
    if (first && !reader.error()) {
        out.problems.push_back({ { 1, 1 }, "empty file: the first row must be the header ID,Question,Answer" });
        return out;
    }
    // The reader's fault is added past the kMaxProblems cap, so it is never dropped.
    if (reader.error())
        out.problems.push_back(*reader.error()); // why reading stopped, always told
    // stable_sort orders by line, then column, and keeps the order in which problems at the same
    // place were found.
    std::stable_sort(
        out.problems.begin(), out.problems.end(), [](const csv::Problem &a, const csv::Problem &b) {
            return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
        });
    // The count line is added after sorting, so it stays last and carries the position of the last
    // problem kept.
    if (moreProblems > 0)
        out.problems.push_back({ out.problems.back().at,
            "and " + std::to_string(moreProblems) + " more problems like these (the first "
                + std::to_string(kMaxProblems) + " are shown)" });
    return out;
}

std::string writeSection(const std::vector<SectionText> &rows)
{
    std::string out = "ID,Question,Answer\n";
    for (const SectionText &row : rows) {
        // The ID is written as the text the bank holds, quoted like any other field when it needs
        // to be.
        out += csv::quoteField(row.id);
        out += ',';
        out += csv::quoteField(row.question);
        out += ',';
        out += csv::quoteField(row.answer);
        out += '\n';
    }
    return out;
}

} // namespace parlova
