// Fuzz target for the CSV reader behind parlova-db's import: a section file
// is split into records and checked row by row. Whatever the bytes, the
// reader must answer with rows and problems, never crash; and what it
// accepts must survive a write and a second read unchanged.

#include "bank/csv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace parlova;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool before(const csv::Position &a, const csv::Position &b)
{
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const SectionFile file = parseSection(bytes);

    // Problems come in file order, at real positions.
    for (std::size_t k = 0; k < file.problems.size(); ++k) {
        check(file.problems[k].at.line >= 1 && file.problems[k].at.column >= 1);
        check(!file.problems[k].message.empty());
        if (k > 0)
            check(!before(file.problems[k].at, file.problems[k - 1].at));
    }

    // Accepted rows: unique, non-negative IDs, a question and an answer each.
    std::set<long long> ids;
    std::vector<SectionText> texts;
    for (const SectionRow &row : file.rows) {
        check(row.id >= 0 && row.line >= 1);
        check(ids.insert(row.id).second);
        check(!isBlankText(row.question) && !isBlankText(row.answer));
        check(row.question.find('\r') == std::string::npos && row.answer.find('\r') == std::string::npos);
        texts.push_back({ std::to_string(row.id), row.question, row.answer });
    }

    // Writing the accepted rows and reading them back gives the same rows.
    const std::string written = writeSection(texts);
    const SectionFile again = parseSection(written);
    check(again.problems.empty());
    check(again.rows.size() == file.rows.size());
    for (std::size_t k = 0; k < again.rows.size(); ++k) {
        check(again.rows[k].id == file.rows[k].id);
        check(again.rows[k].question == file.rows[k].question);
        check(again.rows[k].answer == file.rows[k].answer);
    }

    // The record splitter alone: a sound table written field by field reads
    // back the same. A record of one empty field is an empty line, which is
    // skipped; and a byte order mark that would open the written text is no
    // part of its first field, so such a table is left out.
    const csv::Table table = csv::parse(bytes);
    if (table.error)
        return 0;
    std::vector<const csv::Record *> kept;
    for (const csv::Record &rec : table.records) {
        check(!rec.fields.empty());
        if (!(rec.fields.size() == 1 && rec.fields.front().text.empty()))
            kept.push_back(&rec);
    }
    if (!kept.empty() && std::string_view(kept.front()->fields.front().text).substr(0, 3) == "\xEF\xBB\xBF")
        return 0;
    std::string out;
    for (const csv::Record *rec : kept) {
        for (std::size_t f = 0; f < rec->fields.size(); ++f) {
            if (f > 0)
                out += ',';
            out += csv::quoteField(rec->fields[f].text);
        }
        out += '\n';
    }
    const csv::Table back = csv::parse(out);
    check(!back.error && back.records.size() == kept.size());
    for (std::size_t r = 0; r < kept.size(); ++r) {
        check(back.records[r].fields.size() == kept[r]->fields.size());
        for (std::size_t f = 0; f < kept[r]->fields.size(); ++f)
            check(back.records[r].fields[f].text == kept[r]->fields[f].text);
    }
    return 0;
}
