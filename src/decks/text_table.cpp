// CSV and TSV files of questions, and Anki's text exports (which open with
// "#key:value" lines). The file is read a block at a time and its records
// are taken as they end, keeping only the cells that are read: memory
// follows the questions made, never the file's size or shape (millions of
// empty lines, or one line of millions of cells, cost nothing).

#include "decks/field_text.h"
#include "decks/import_internal.h"
#include "decks/import_limits.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace parlova::decks {

namespace {

[[noreturn]] void fail(const QString &file, const QString &cause)
{
    throw ImportError { file, cause };
}

// One record as far as it is kept.
struct Record {
    std::vector<QString> cells; // the kept columns (see RecordReader::keepOnly)
    std::vector<bool> present; // whether the record reached that column
    int columns { 0 }; // cells in the record, kept or not
    bool tooLong { false }; // a kept cell passed kMaxFieldChars
    bool tooWide { false }; // more than kMaxColumns cells while all are kept
};

// Splits delimited text into records as it is fed, in any pieces: cells may
// be quoted with '"' (a doubled quote inside stands for one) and then hold
// the delimiter and line breaks; CR LF inside quotes is kept as LF; wholly
// empty lines are skipped.
class RecordReader {
public:
    explicit RecordReader(QChar delimiter)
        : delimiter_(delimiter)
    {
        startRecord();
    }

    void setDelimiter(QChar delimiter) { delimiter_ = delimiter; }

    // From the next record on, keep only these columns (0-based), in this
    // order; until then every column up to kMaxColumns is kept. Called
    // between records (from the callback, or before the first).
    void keepOnly(std::vector<int> columns)
    {
        keep_ = std::move(columns);
        keepAll_ = false;
        startRecord();
    }

    template <typename OnRecord>
    void feed(QStringView text, OnRecord &&onRecord)
    {
        for (const QChar c : text)
            take(c, onRecord);
    }

    // Ends the last record. False when a quoted cell is not closed; its
    // line is then in badLine().
    template <typename OnRecord>
    bool finish(OnRecord &&onRecord)
    {
        if (state_ == State::QuoteInQuoted)
            state_ = State::Unquoted;
        if (state_ == State::CrInQuoted) {
            append(u'\r');
            state_ = State::Quoted;
        }
        if (state_ == State::Quoted)
            return false;
        if (cellStarted_ || cellChars_ > 0 || index_ > 0)
            endRecord(onRecord);
        return true;
    }

    int line() const { return line_; }
    int badLine() const { return quoteLine_; }

private:
    enum class State {
        Unquoted,
        Quoted,
        QuoteInQuoted, // a '"' inside quotes: a doubled one or the end
        CrInQuoted, // a CR inside quotes: dropped before LF
        CrEndedRecord, // a CR ended the record: an LF right after belongs to it
    };

    template <typename OnRecord>
    void take(QChar c, OnRecord &onRecord)
    {
        switch (state_) {
        case State::QuoteInQuoted:
            if (c == u'"') {
                append(u'"');
                state_ = State::Quoted;
                return;
            }
            state_ = State::Unquoted;
            break;
        case State::CrInQuoted:
            state_ = State::Quoted;
            if (c != u'\n')
                append(u'\r');
            break;
        case State::CrEndedRecord:
            state_ = State::Unquoted;
            if (c == u'\n')
                return;
            break;
        default:
            break;
        }
        if (state_ == State::Quoted) {
            if (c == u'"') {
                state_ = State::QuoteInQuoted;
            } else if (c == u'\r') {
                state_ = State::CrInQuoted;
            } else {
                if (c == u'\n')
                    ++line_;
                append(c);
            }
            return;
        }
        if (c == u'"' && !cellStarted_) {
            state_ = State::Quoted;
            cellStarted_ = true;
            quoteLine_ = line_;
        } else if (c == delimiter_) {
            endCell();
        } else if (c == u'\n' || c == u'\r') {
            endRecord(onRecord);
            ++line_;
            if (c == u'\r')
                state_ = State::CrEndedRecord;
        } else {
            append(c);
            cellStarted_ = true;
        }
    }

    void append(QChar c)
    {
        ++cellChars_;
        if (!cell_)
            return;
        if (cell_->size() >= limits::kMaxFieldChars) {
            record_.tooLong = true;
            return;
        }
        cell_->append(c);
    }

    // Which slot of the record the cell at `index` goes to, or -1.
    int slotOf(int index) const
    {
        if (keepAll_)
            return index < limits::kMaxColumns ? index : -1;
        const auto at = std::find(keep_.begin(), keep_.end(), index);
        return at == keep_.end() ? -1 : int(at - keep_.begin());
    }

    // The cell at index_ is written straight into its slot, or nowhere.
    void startCell()
    {
        cellChars_ = 0;
        cellStarted_ = false;
        const int slot = slotOf(index_);
        if (slot < 0) {
            cell_ = nullptr;
            record_.tooWide |= keepAll_;
            return;
        }
        if (keepAll_) {
            record_.cells.emplace_back();
            record_.present.push_back(false);
        }
        cell_ = &record_.cells[std::size_t(slot)];
        record_.present[std::size_t(slot)] = true;
    }

    // Cells keep their capacity from record to record: a file of millions
    // of short records allocates nothing per record.
    void startRecord()
    {
        if (keepAll_) {
            record_.cells.clear();
            record_.present.clear();
        } else {
            record_.cells.resize(keep_.size());
            record_.present.assign(keep_.size(), false);
            for (QString &cell : record_.cells)
                if (!cell.isEmpty())
                    cell.resize(0);
        }
        record_.tooLong = false;
        record_.tooWide = false;
        record_.columns = 0;
        index_ = 0;
        firstCellChars_ = 0;
        startCell();
    }

    void endCell()
    {
        if (index_ == 0)
            firstCellChars_ = cellChars_;
        ++index_;
        startCell();
    }

    template <typename OnRecord>
    void endRecord(OnRecord &onRecord)
    {
        const bool onlyCell = index_ == 0;
        if (index_ == 0)
            firstCellChars_ = cellChars_;
        ++index_;
        record_.columns = index_;
        if (!(onlyCell && firstCellChars_ == 0))
            onRecord(record_);
        startRecord();
    }

    QChar delimiter_;
    bool keepAll_ { true };
    std::vector<int> keep_;
    State state_ { State::Unquoted };
    Record record_;
    QString *cell_ { nullptr }; // where the current cell goes, if kept
    qint64 cellChars_ { 0 };
    qint64 firstCellChars_ { 0 };
    bool cellStarted_ { false };
    int index_ { 0 };
    int line_ { 1 };
    int quoteLine_ { 0 };
};

// The index of a column given by header name or 1-based number, or -1.
int columnIndex(const QString &wanted, const std::vector<QString> &header)
{
    bool number = false;
    const int n = wanted.toInt(&number);
    if (number)
        return n >= 1 ? n - 1 : -1;
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i].trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The separator an Anki export names ("tab", "comma", or the character).
QChar namedSeparator(const QString &value, QChar current)
{
    const QString v = value.toLower();
    return v == QLatin1String("tab") ? u'\t'
        : v == QLatin1String("comma") ? u','
        : v == QLatin1String("semicolon") ? u';'
        : v == QLatin1String("pipe") ? u'|'
        : v == QLatin1String("space") ? u' '
        : value.size() == 1 ? value[0]
                            : current;
}

// A "#key:value" line longer than this is not one of Anki's.
constexpr qsizetype kMaxHeaderLine = 64 * 1024;
// Bytes read at a time.
constexpr qint64 kBlockBytes = 1 << 20;

} // namespace

void readTextTable(const QString &file, ImportRun &run, std::vector<RawSection> &out)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        fail(file, QStringLiteral("cannot be read (%1)").arg(f.errorString()));
    const qint64 size = f.size();
    if (size > limits::kMaxTextFileBytes)
        fail(file, QStringLiteral("it is larger than the %1 MB a question file may have").arg(limits::kMaxTextFileBytes >> 20));

    const ImportOptions &options = run.options;
    const QFileInfo info(file);
    const QChar fileDelimiter
        = info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? u',' : u'\t';
    RecordReader reader(fileDelimiter);
    QChar delimiter = fileDelimiter;

    // Anki's text exports open with "#key:value" lines: the separator,
    // whether fields are HTML, and the column names, if any.
    bool html = false;
    bool ankiHeader = false;
    bool headerLines = true; // still at the "#" lines, if any
    QString headerLine;
    std::vector<QString> ankiColumns;
    bool haveAnkiColumns = false;

    // The header: the #columns line, or the first record.
    bool headerKnown = false;
    int qCol = -1;
    int aCol = -1;
    const bool defaults = options.questionColumn.isEmpty() && options.answerColumn.isEmpty();
    const auto chooseColumns = [&](const std::vector<QString> &header) {
        const QString qWanted = options.questionColumn.isEmpty()
            ? (ankiHeader && !haveAnkiColumns ? QStringLiteral("1") : QStringLiteral("Question"))
            : options.questionColumn;
        const QString aWanted = options.answerColumn.isEmpty()
            ? (ankiHeader && !haveAnkiColumns ? QStringLiteral("2") : QStringLiteral("Answer"))
            : options.answerColumn;
        qCol = columnIndex(qWanted, header);
        aCol = columnIndex(aWanted, header);
        if (qCol < 0 || aCol < 0) {
            if (defaults && !ankiHeader)
                fail(file,
                    QStringLiteral("its first row has no Question and Answer columns (a header ID,Question,Answer, "
                                   "or choose columns with --question COL --answer COL)"));
            fail(file, QStringLiteral("it has no column %1").arg(qCol < 0 ? qWanted : aWanted));
        }
        reader.keepOnly({ qCol, aCol });
        headerKnown = true;
    };

    RawSection section { info.completeBaseName(), file, {}, 0 };
    const auto onRecord = [&](Record &record) {
        if (!headerKnown) {
            if (record.tooWide)
                fail(file, QStringLiteral("its first row has more than %1 columns").arg(limits::kMaxColumns));
            chooseColumns(record.cells);
            return;
        }
        if (!record.present[0] || !record.present[1]) {
            run.skip(skip::MissingColumn);
            return;
        }
        if (record.tooLong) {
            run.skip(skip::LongField);
            return;
        }
        QString &question = record.cells[0];
        QString &answer = record.cells[1];
        if (html) {
            FieldText q = htmlToPlainText(question);
            FieldText a = htmlToPlainText(answer);
            run.report.mediaDropped += q.mediaDropped + a.mediaDropped;
            question = std::move(q.text);
            answer = std::move(a.text);
        }
        addQuestion(run, section, question, answer);
    };

    // Ends the "#" lines: what is left of them is the first text of the table.
    const auto endHeaderLines = [&](QStringView rest) {
        headerLines = false;
        if (ankiHeader && haveAnkiColumns)
            chooseColumns(ankiColumns);
        else if (ankiHeader)
            chooseColumns({});
        reader.setDelimiter(delimiter);
        reader.feed(rest, onRecord);
    };
    // Takes one complete "#" line; false when it is not one of Anki's.
    const auto takeHeaderLine = [&](const QString &line) {
        const QString trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(u':');
        if (!trimmed.startsWith(u'#') || colon < 0)
            return false;
        ankiHeader = true;
        const QString key = trimmed.mid(1, colon - 1).trimmed().toLower();
        const QString value = trimmed.mid(colon + 1).trimmed();
        if (key == QLatin1String("separator")) {
            delimiter = namedSeparator(value, delimiter);
        } else if (key == QLatin1String("html")) {
            html = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (key == QLatin1String("columns")) {
            const QStringList names = value.split(delimiter);
            if (names.size() > limits::kMaxColumns)
                fail(file, QStringLiteral("its #columns line names more than %1 columns").arg(limits::kMaxColumns));
            ankiColumns.assign(names.begin(), names.end());
            haveAnkiColumns = true;
        }
        return true;
    };
    const auto feedText = [&](QStringView text) {
        while (headerLines && !text.isEmpty()) {
            if (headerLine.isEmpty() && text.front() != u'#') {
                endHeaderLines(text);
                return;
            }
            const qsizetype eol = text.indexOf(u'\n');
            headerLine += text.left(eol < 0 ? text.size() : eol);
            if (headerLine.size() > kMaxHeaderLine)
                fail(file, QStringLiteral("line 1: a line that starts with # is longer than %1 KB").arg(kMaxHeaderLine >> 10));
            if (eol < 0)
                return;
            text = text.mid(eol + 1);
            if (!takeHeaderLine(headerLine)) {
                const QString line = headerLine + u'\n';
                headerLine.clear();
                endHeaderLines(line);
                reader.feed(text, onRecord);
                return;
            }
            headerLine.clear();
        }
        if (!text.isEmpty())
            reader.feed(text, onRecord);
    };

    QStringDecoder utf8(QStringDecoder::Utf8);
    QByteArray block;
    qint64 done = 0;
    bool first = true;
    for (;;) {
        block.resize(qsizetype(kBlockBytes));
        const qint64 got = f.read(block.data(), kBlockBytes);
        if (got < 0)
            fail(file, QStringLiteral("cannot be read (%1)").arg(f.errorString()));
        if (got == 0)
            break;
        done += got;
        if (done > limits::kMaxTextFileBytes)
            fail(file,
                QStringLiteral("it is larger than the %1 MB a question file may have").arg(limits::kMaxTextFileBytes >> 20));
        block.resize(qsizetype(got));
        QString text = utf8.decode(block);
        if (utf8.hasError())
            fail(file, QStringLiteral("it is not UTF-8 text"));
        if (first && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        first = false;
        feedText(text);
        run.progress(file, done, size);
    }
    if (headerLines) {
        if (!headerLine.isEmpty() && takeHeaderLine(headerLine))
            headerLine.clear();
        endHeaderLines(headerLine);
    }
    if (!reader.finish(onRecord))
        fail(file, QStringLiteral("line %1: a quoted field is not closed").arg(reader.badLine()));
    if (!headerKnown && defaults)
        fail(file,
            QStringLiteral("its first row has no Question and Answer columns (a header ID,Question,Answer, "
                           "or choose columns with --question COL --answer COL)"));
    out.push_back(std::move(section));
}

} // namespace parlova::decks
