#pragma once
// Question files in CSV (RFC 4180): the source form of a question bank's
// sections, read and written by parlova-db.
//
// Plain C++ with the standard library only, so the reader can be fuzzed alone.
// Input is UTF-8 (a leading byte order mark is skipped); records end in LF or
// CRLF; fields may be quoted, with "" for a quote inside, and quoted fields may
// hold commas and line breaks. Line breaks inside fields are kept as LF.
//
// The canonical form that writeSection() produces (LF line ends, quotes only
// where a field needs them, no byte order mark) reads back byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlova::csv {

// 1-based line and column; columns count characters, not bytes.
struct Position {
    int line { 1 };
    int column { 1 };
};

struct Problem {
    Position at;
    std::string message;
};

struct Field {
    std::string text;
    Position at; // where the field starts
};

struct Record {
    std::vector<Field> fields; // the first ones, as many as the reader keeps
    Position end; // where the record ends (its line break or the end of the file)
    std::size_t count { 0 }; // fields in the record, kept or not
};

struct Table {
    std::vector<Record> records;
    std::optional<Problem> error; // the first structural fault; reading stops there
};

// Reads CSV text a record at a time, keeping at most `keep` fields of each
// (the rest are counted, not held), so that a file of millions of short
// lines or one line of millions of fields costs no more memory than a
// record's kept fields. Wholly empty lines are skipped.
class Reader {
public:
    explicit Reader(std::string_view bytes, std::size_t keep = std::size_t(-1));

    // The next record; false at the end or at a structural fault (error()).
    bool next(Record &record);
    const std::optional<Problem> &error() const { return error_; }

private:
    std::string_view bytes_;
    std::size_t keep_;
    std::size_t at_ { 0 };
    Position pos_;
    std::optional<Problem> error_;
};

// Splits CSV text into records and fields, all of them.
Table parse(std::string_view bytes);

// One field as it goes into a file: quoted when it holds a comma, a quote or
// a line break, otherwise as it is.
std::string quoteField(std::string_view text);

} // namespace parlova::csv

namespace parlova {

// One question of a section file.
struct SectionRow {
    long long id { 0 };
    std::string question;
    std::string answer;
    int line { 0 }; // where its record starts
};

struct SectionFile {
    std::vector<SectionRow> rows; // in file order
    std::vector<csv::Problem> problems; // empty when the file is sound
};

// Whether a question or answer is blank: empty, or white space alone in
// Unicode's sense (tabs, line and page breaks, no-break and em spaces, ...;
// what QChar::isSpace calls space). The one rule for building and checking
// a bank. Text that is not UTF-8 is never blank.
bool isBlankText(std::string_view utf8);

// Reads a section file: the header row ID,Question,Answer, then one record of
// three fields per question. Reports the faults it finds with their
// positions (unbalanced quotes, missing or extra columns, empty, non-numeric
// or duplicate IDs, empty questions or answers), the first kMaxProblems of
// them and then how many more there are.
inline constexpr std::size_t kMaxProblems = 100;
SectionFile parseSection(std::string_view bytes);

// A question as it is written back to a file: the ID as the bank holds it.
struct SectionText {
    std::string id;
    std::string question;
    std::string answer;
};

// The canonical file for a section: header row, then one record per question.
std::string writeSection(const std::vector<SectionText> &rows);

} // namespace parlova
