// Anki packages (.apkg: decks; .colpkg: a whole collection): a zip holding
// the collection, a SQLite file, under one of three names:
//   collection.anki2    the oldest layout (schema 11)
//   collection.anki21   the 2.1 layout (schema 11, newer scheduling)
//   collection.anki21b  the current layout: the file compressed with zstd,
//                       schema 18 (note types, fields and decks in tables of
//                       their own); the "media" list is zstd-compressed
//                       protobuf instead of JSON, and a "meta" entry says
//                       which layout the package has.
// Newer packages also hold a collection.anki2 with a single note asking to
// update Anki, so the newest layout present is the one read.
//
// The collection is unpacked into the run's private temporary folder
// (platform/temporary_files.h) and opened read-only with the program's own
// SQLite (SQLCipher's, without a key). Only real tables are read, decided
// from the schema as SQLite compiled it, within SQLite's limits, a step
// budget in proportion to the collection's size and a ceiling on SQLite's
// memory (bank/untrusted_sqlite.h).
//
// Notes and cards are read side by side in note order, so neither is held.
// A note's question goes to the deck of its first card (the lowest
// template); a card of another template in another deck (a note type whose
// "Reading" and "Writing" cards live in sibling decks) makes a question in
// that deck too, from the fields its template shows. Cloze questions go to
// the deck of their own card.

#include "bank/bank_sections.h"
#include "bank/question_identity.h"
#include "bank/untrusted_sqlite.h"
#include "decks/field_text.h"
#include "decks/import_internal.h"
#include "decks/import_limits.h"
#include "platform/temporary_files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <sqlcipher/sqlite3.h>
#include <zip.h>
#include <zstd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace parlova::decks {

namespace {

[[noreturn]] void fail(const QString &file, const QString &cause)
{
    throw ImportError { file, cause };
}

struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};
struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};
struct DStreamFree {
    void operator()(ZSTD_DStream *s) const { ZSTD_freeDStream(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

enum class Layout { Anki2, Anki21, Anki21b };

// ---- protobuf, only as far as needed: top-level fields of a message ----

// Calls `visit(field, wireType, varint, bytes)` for each top-level field
// (bytes: the content of a length-delimited one); false when the message is
// malformed.
template <typename Visit>
bool protoFields(const QByteArray &bytes, Visit visit)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    const auto varint = [&](quint64 &v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p == end)
                return false;
            const unsigned char b = *p++;
            v |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    while (p != end) {
        quint64 key = 0;
        if (!varint(key))
            return false;
        const int wire = int(key & 7);
        quint64 value = 0;
        QByteArrayView content;
        switch (wire) {
        case 0:
            if (!varint(value))
                return false;
            break;
        case 1:
        case 5: {
            const std::ptrdiff_t size = wire == 1 ? 8 : 4;
            if (end - p < size)
                return false;
            p += size;
            break;
        }
        case 2:
            if (!varint(value) || value > quint64(end - p))
                return false;
            content = QByteArrayView(reinterpret_cast<const char *>(p), qsizetype(value));
            p += value;
            break;
        default:
            return false;
        }
        visit(int(key >> 3), wire, value, content);
    }
    return true;
}

// ---- the zip ----

class Package {
public:
    Package(const QString &file, ImportRun &run)
        : file_(file)
        , run_(run)
    {
        int code = 0;
        zip_t *z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
        if (!z) {
            if (code == ZIP_ER_NOZIP)
                fail(file, QStringLiteral("it is not a zip file, so not an Anki package"));
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const QString why = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            fail(file, QStringLiteral("it cannot be opened as a zip file (%1)").arg(why));
        }
        zip_.reset(z);
    }

    bool has(const char *name) const { return zip_name_locate(zip_.get(), name, 0) >= 0; }

    // Streams an entry, through zstd when `compressed`, to `sink`, stopping
    // past `limit` bytes of output. `progress`, when set, hears the share of
    // the entry read so far (0 to 1).
    void stream(const char *name, bool compressed, qint64 limit, const QString &what,
        const std::function<void(const char *, std::size_t)> &sink,
        const std::function<void(double)> &progress = {}) const
    {
        const zip_int64_t index = zip_name_locate(zip_.get(), name, 0);
        zip_stat_t stat;
        zip_stat_init(&stat);
        const bool sized = index >= 0 && zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &stat) == 0
            && (stat.valid & ZIP_STAT_SIZE) && stat.size > 0;
        std::unique_ptr<zip_file_t, ZipFileCloser> in(
            index < 0 ? nullptr : zip_fopen_index(zip_.get(), zip_uint64_t(index), 0));
        if (!in)
            fail(file_, QStringLiteral("its %1 cannot be read (%2)").arg(QString::fromLatin1(name),
                           QString::fromUtf8(zip_strerror(zip_.get()))));
        std::unique_ptr<ZSTD_DStream, DStreamFree> zstd;
        if (compressed) {
            zstd.reset(ZSTD_createDStream());
            if (!zstd || ZSTD_isError(ZSTD_initDStream(zstd.get())))
                fail(file_, QStringLiteral("out of memory"));
        }
        std::vector<char> buffer(1 << 16);
        std::vector<char> plain(compressed ? ZSTD_DStreamOutSize() : 0);
        qint64 written = 0;
        qint64 read = 0;
        std::size_t lastHint = 1;
        const auto write = [&](const char *data, std::size_t size) {
            written += qint64(size);
            if (written > limit)
                fail(file_, QStringLiteral("its %1 unpacks to more than %2 MB").arg(what).arg(limit >> 20));
            sink(data, size);
        };
        for (;;) {
            run_.checkCancelled();
            const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
            if (got < 0)
                fail(file_, QStringLiteral("its %1 is damaged (%2)")
                                .arg(QString::fromLatin1(name), QString::fromUtf8(zip_file_strerror(in.get()))));
            if (got == 0)
                break;
            read += got;
            if (progress && sized)
                progress(std::min(1.0, double(read) / double(stat.size)));
            if (!compressed) {
                write(buffer.data(), std::size_t(got));
                continue;
            }
            ZSTD_inBuffer input { buffer.data(), std::size_t(got), 0 };
            while (input.pos < input.size) {
                ZSTD_outBuffer output { plain.data(), plain.size(), 0 };
                lastHint = ZSTD_decompressStream(zstd.get(), &output, &input);
                if (ZSTD_isError(lastHint))
                    fail(file_, QStringLiteral("its %1 is not valid zstd data (%2)")
                                    .arg(QString::fromLatin1(name), QString::fromUtf8(ZSTD_getErrorName(lastHint))));
                write(plain.data(), output.pos);
            }
        }
        if (compressed && lastHint != 0) {
            // Output still held inside the decoder (0 means the frame ended and all is out).
            for (;;) {
                ZSTD_inBuffer input { nullptr, 0, 0 };
                ZSTD_outBuffer output { plain.data(), plain.size(), 0 };
                lastHint = ZSTD_decompressStream(zstd.get(), &output, &input);
                if (ZSTD_isError(lastHint))
                    fail(file_, QStringLiteral("its %1 is not valid zstd data").arg(QString::fromLatin1(name)));
                write(plain.data(), output.pos);
                if (output.pos < output.size)
                    break;
            }
        }
        if (compressed && lastHint != 0)
            fail(file_, QStringLiteral("its %1 is cut short").arg(QString::fromLatin1(name)));
    }

    // Copies an entry into the file `to` (see stream).
    void extract(const char *name, const QString &to, bool compressed, qint64 limit, const QString &what,
        const std::function<void(double)> &progress) const
    {
        QFile out(to);
        if (!out.open(QIODevice::WriteOnly))
            fail(file_, QStringLiteral("cannot unpack it (%1)").arg(out.errorString()));
        stream(
            name, compressed, limit, what,
            [&](const char *data, std::size_t size) {
                if (out.write(data, qint64(size)) != qint64(size))
                    fail(file_, QStringLiteral("cannot unpack it (%1)").arg(out.errorString()));
            },
            progress);
        if (!out.flush())
            fail(file_, QStringLiteral("cannot unpack it (%1)").arg(out.errorString()));
    }

    // A small entry, read whole.
    QByteArray read(const char *name, qint64 limit, const QString &what) const
    {
        QByteArray bytes;
        stream(name, false, limit, what, [&](const char *data, std::size_t size) { bytes.append(data, qsizetype(size)); });
        return bytes;
    }

private:
    QString file_;
    ImportRun &run_;
    std::unique_ptr<zip_t, ZipCloser> zip_;
};

// Counts the entries of a media list as it streams by: the current
// layout's protobuf (MediaEntries: field 1 once per file), or the older
// JSON object (one member per file). The list is never held.
class MediaCounter {
public:
    void take(const char *data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            if (kind_ == Kind::Unknown)
                kind_ = byte == '{' ? Kind::Json : Kind::Proto;
            if (kind_ == Kind::Json)
                json(byte);
            else
                proto(byte);
        }
    }

    // The count, or 0 for a list that did not read as either kind.
    qint64 count() const
    {
        if (kind_ == Kind::Json)
            return broken_ || depth_ != 0 ? 0 : members_;
        return broken_ || protoState_ != ProtoState::Key || shift_ != 0 ? 0 : members_;
    }

private:
    enum class Kind { Unknown, Json, Proto };
    enum class ProtoState { Key, Varint, Skip };

    void json(unsigned char c)
    {
        if (inString_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
            return;
        }
        if (c == '"')
            inString_ = true;
        else if (c == '{' || c == '[')
            ++depth_;
        else if (c == '}' || c == ']')
            broken_ |= --depth_ < 0;
        else if (c == ':' && depth_ == 1)
            ++members_;
    }

    void proto(unsigned char c)
    {
        if (broken_)
            return;
        if (protoState_ == ProtoState::Skip) {
            if (--skip_ == 0)
                protoState_ = ProtoState::Key;
            return;
        }
        if (shift_ >= 64) {
            broken_ = true;
            return;
        }
        value_ |= quint64(c & 0x7F) << shift_;
        shift_ += 7;
        if (c & 0x80)
            return;
        const quint64 v = value_;
        value_ = 0;
        shift_ = 0;
        if (protoState_ == ProtoState::Key) {
            wire_ = int(v & 7);
            members_ += (v >> 3) == 1;
            if (wire_ == 0 || wire_ == 2) {
                protoState_ = ProtoState::Varint;
            } else if (wire_ == 1 || wire_ == 5) {
                skip_ = wire_ == 1 ? 8 : 4;
                protoState_ = ProtoState::Skip;
            } else {
                broken_ = true;
            }
            return;
        }
        // The value of a varint, or the length of a length-delimited field.
        if (wire_ == 2 && v > 0) {
            skip_ = v;
            protoState_ = ProtoState::Skip;
        } else {
            protoState_ = ProtoState::Key;
        }
    }

    Kind kind_ { Kind::Unknown };
    qint64 members_ { 0 };
    bool broken_ { false };
    // JSON
    int depth_ { 0 };
    bool inString_ { false };
    bool escaped_ { false };
    // protobuf
    ProtoState protoState_ { ProtoState::Key };
    quint64 value_ { 0 };
    int shift_ { 0 };
    int wire_ { 0 };
    quint64 skip_ { 0 };
};

// ---- the collection ----

// What the fields of one card template show: the field on its front, and
// the first field its back adds. -1 where the template names none.
struct CardTemplate {
    int front { -1 };
    int back { -1 };
};

struct NoteType {
    bool cloze { false };
    std::map<int, CardTemplate> templates; // by ord; empty when unknown
};

// Names in a card template that are not fields.
bool isSpecialName(QStringView name)
{
    static const QStringList names { QStringLiteral("FrontSide"), QStringLiteral("Tags"), QStringLiteral("Type"),
        QStringLiteral("Deck"), QStringLiteral("Subdeck"), QStringLiteral("Card"), QStringLiteral("CardFlag"),
        QStringLiteral("CardID") };
    for (const QString &n : names)
        if (name == n)
            return true;
    return false;
}

// The fields a template shows, in order of first mention: {{Field}},
// {{filter:Field}}; conditionals ({{#Field}}, {{^Field}}, {{/Field}}) and
// special names (FrontSide, Tags, ...) are not shown fields.
std::vector<int> shownFields(const QString &format, const QStringList &fieldNames)
{
    std::vector<int> shown;
    qsizetype at = 0;
    while ((at = format.indexOf(QLatin1String("{{"), at)) >= 0) {
        const qsizetype end = format.indexOf(QLatin1String("}}"), at + 2);
        if (end < 0)
            break;
        QStringView tag = QStringView(format).mid(at + 2, end - at - 2).trimmed();
        at = end + 2;
        if (tag.isEmpty() || tag.front() == u'#' || tag.front() == u'^' || tag.front() == u'/')
            continue;
        const qsizetype colon = tag.lastIndexOf(u':');
        if (colon >= 0)
            tag = tag.mid(colon + 1).trimmed();
        if (isSpecialName(tag))
            continue;
        qsizetype index = -1;
        for (qsizetype i = 0; i < fieldNames.size() && index < 0; ++i)
            if (fieldNames[i] == tag)
                index = i;
        if (index >= 0 && std::find(shown.begin(), shown.end(), int(index)) == shown.end())
            shown.push_back(int(index));
    }
    return shown;
}

CardTemplate cardTemplate(const QString &front, const QString &back, const QStringList &fieldNames)
{
    CardTemplate t;
    const std::vector<int> q = shownFields(front, fieldNames);
    if (!q.empty())
        t.front = q.front();
    for (const int f : shownFields(back, fieldNames)) {
        if (std::find(q.begin(), q.end(), f) == q.end()) {
            t.back = f;
            break;
        }
    }
    return t;
}

int unicase(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    const QString x = QString::fromUtf8(static_cast<const char *>(a), lengthA);
    const QString y = QString::fromUtf8(static_cast<const char *>(b), lengthB);
    return x.compare(y, Qt::CaseInsensitive);
}

class Collection {
public:
    Collection(const QString &package, const QString &path, ImportRun &run)
        : package_(package)
        , run_(run)
        , ceiling_(limits::kReadMemoryBytes)
    {
        qint64 size = 0;
        {
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite))
                fail(package, QStringLiteral("its collection cannot be read (%1)").arg(f.errorString()));
            size = f.size();
            const QByteArray header = f.read(100);
            if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
                fail(package, QStringLiteral("its collection is damaged (not a SQLite database)"));
            // A collection saved in WAL mode would want its -wal and -shm
            // files; our private copy is switched to the classic journal,
            // which it can be read in as it is (bytes 18 and 19 of the header).
            if (header[18] == 2 || header[19] == 2) {
                f.seek(18);
                f.write(QByteArray("\x01\x01", 2));
            }
        }
        steps_ = std::max<qint64>(limits::kMinReadSteps, size * limits::kReadStepsPerByte);
        sqlite3 *raw { nullptr };
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK)
            damaged(raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("out of memory"));
        untrusted::limitConnection(raw);
        // A note's fields together, and the JSON of note types and decks,
        // are longer than a bank's values.
        sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, limits::kMaxSqliteValueBytes);
        sqlite3_progress_handler(raw, kStepsPerTick, &Collection::tick, this);
        // Anki sorts names with its own collation; the schema names it.
        sqlite3_create_collation_v2(raw, "unicase", SQLITE_UTF8, nullptr, &unicase, nullptr);
        requireTable("notes",
            { QStringLiteral("id"), QStringLiteral("guid"), QStringLiteral("mid"), QStringLiteral("flds") });
        requireTable("cards",
            { QStringLiteral("id"), QStringLiteral("nid"), QStringLiteral("did"), QStringLiteral("odid"),
                QStringLiteral("ord") });
    }

    [[noreturn]] void damaged(const QString &why) const
    {
        run_.checkCancelled();
        if (used_ > steps_)
            fail(package_,
                QStringLiteral("reading its collection takes more than %1 million steps, the most a collection of its "
                               "size may take")
                    .arg(steps_ / 1'000'000));
        if (ceiling_.reached())
            fail(package_,
                QStringLiteral("reading its collection needs more than %1 MB of memory, the most one read may take")
                    .arg(limits::kReadMemoryBytes >> 20));
        fail(package_, QStringLiteral("its collection is damaged (%1)").arg(why));
    }

    // What `name` is, as SQLite compiled the schema (see untrusted::tableKind).
    untrusted::TableKind kind(const char *name, const QStringList &columns) const
    {
        const untrusted::TableKind k = untrusted::tableKind(db_.get(), QString::fromLatin1(name), columns);
        if (k == untrusted::TableKind::Unreadable)
            damaged(error());
        return k;
    }

    void requireTable(const char *name, const QStringList &columns) const
    {
        const untrusted::TableKind k = kind(name, columns);
        const QString table = QString::fromLatin1(name);
        switch (k) {
        case untrusted::TableKind::Table:
            return;
        case untrusted::TableKind::Missing:
            damaged(QStringLiteral("it has no %1 table").arg(table));
        case untrusted::TableKind::View:
            damaged(QStringLiteral("its %1 is a view, not a table").arg(table));
        case untrusted::TableKind::Virtual:
            damaged(QStringLiteral("its %1 is a virtual table, whose module's code would read it, not a table").arg(table));
        default:
            damaged(QStringLiteral("its %1 table lacks the columns %2").arg(table, columns.join(u", ")));
        }
    }

    // A statement reading columns of `table` alone, checked as SQLite
    // compiled it; `straight` false for an aggregate (count) of a table
    // already found real.
    Statement prepare(const char *sql, const char *table, bool straight = true) const
    {
        sqlite3_stmt *raw { nullptr };
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
            damaged(error());
        Statement st(raw);
        if (straight && !untrusted::readsStraightFrom(raw, QString::fromLatin1(table)))
            damaged(QStringLiteral("its %1 is not a table").arg(QString::fromLatin1(table)));
        return st;
    }

    // Steps a statement: true for a row, false at the end; throws on failure.
    bool step(sqlite3_stmt *st) const
    {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            damaged(error());
        return false;
    }

    static QString text(sqlite3_stmt *st, int col)
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, col)) : QString();
    }

    static QByteArray blob(sqlite3_stmt *st, int col)
    {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(st, col));
        return p ? QByteArray(p, sqlite3_column_bytes(st, col)) : QByteArray();
    }

    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db_.get())); }

    // Note types (with their card templates where the collection has them)
    // and deck names, from their tables (schema 18) or from the JSON in the
    // col table (schema 11).
    void readModels(QHash<qint64, NoteType> &types, QHash<qint64, QString> &decks,
        QHash<qint64, QString> &descriptions) const
    {
        const auto countOf = [&](auto &hash, int most, const QString &what) {
            if (hash.size() > most)
                fail(package_, QStringLiteral("it holds more than %1 %2").arg(most).arg(what));
        };
        if (kind("notetypes", { QStringLiteral("id"), QStringLiteral("config") }) == untrusted::TableKind::Table
            && kind("decks", { QStringLiteral("id"), QStringLiteral("name") }) == untrusted::TableKind::Table) {
            Statement st = prepare("SELECT id, config FROM notetypes", "notetypes");
            while (step(st.get())) {
                NoteType type;
                // Notetype.Config: field 1, the kind (1 for cloze).
                if (!protoFields(blob(st.get(), 1), [&](int field, int wire, quint64 v, QByteArrayView) {
                        if (field == 1 && wire == 0)
                            type.cloze = v == 1;
                    }))
                    damaged(QStringLiteral("a note type's settings cannot be read"));
                types.insert(sqlite3_column_int64(st.get(), 0), type);
                countOf(types, kMaxNoteTypes, QStringLiteral("note types"));
            }
            Statement d = prepare("SELECT id, name FROM decks", "decks");
            while (step(d.get())) {
                decks.insert(sqlite3_column_int64(d.get(), 0),
                    text(d.get(), 1).left(kMaxDeckName).replace(QChar(0x1F), QStringLiteral("::")));
                countOf(decks, kMaxDecks, QStringLiteral("decks"));
            }
            readTemplates(types);
            if (!types.isEmpty())
                return;
        }
        requireTable("col", { QStringLiteral("models"), QStringLiteral("decks") });
        Statement st = prepare("SELECT models, decks FROM col LIMIT 1", "col");
        if (!step(st.get()))
            damaged(QStringLiteral("its col table is empty"));
        for (const int col : { 0, 1 }) {
            if (sqlite3_column_bytes(st.get(), col) > limits::kMaxJsonBytes)
                damaged(QStringLiteral("its note types or decks exceed %1 MB").arg(limits::kMaxJsonBytes >> 20));
        }
        QJsonParseError err;
        const QJsonDocument models = QJsonDocument::fromJson(blob(st.get(), 0), &err);
        if (!models.isObject())
            damaged(QStringLiteral("its note types cannot be read (%1)").arg(err.errorString()));
        const QJsonObject m = models.object();
        if (m.size() > kMaxNoteTypes)
            fail(package_, QStringLiteral("it holds more than %1 note types").arg(kMaxNoteTypes));
        for (auto it = m.begin(); it != m.end(); ++it) {
            const QJsonObject model = it.value().toObject();
            NoteType type;
            type.cloze = model.value(QLatin1String("type")).toInt() == 1;
            QStringList fieldNames;
            const QJsonArray fields = model.value(QLatin1String("flds")).toArray();
            for (const QJsonValue &f : fields)
                fieldNames << f.toObject().value(QLatin1String("name")).toString();
            const QJsonArray templates = model.value(QLatin1String("tmpls")).toArray();
            for (qsizetype i = 0; i < templates.size() && i < kMaxTemplates; ++i) {
                const QJsonObject t = templates[i].toObject();
                const int ord = t.value(QLatin1String("ord")).toInt(int(i));
                type.templates[ord] = cardTemplate(t.value(QLatin1String("qfmt")).toString(),
                    t.value(QLatin1String("afmt")).toString(), fieldNames);
            }
            types.insert(it.key().toLongLong(), std::move(type));
        }
        const QJsonDocument deckJson = QJsonDocument::fromJson(blob(st.get(), 1), &err);
        if (!deckJson.isObject())
            damaged(QStringLiteral("its decks cannot be read (%1)").arg(err.errorString()));
        const QJsonObject d = deckJson.object();
        if (d.size() > kMaxDecks)
            fail(package_, QStringLiteral("it holds more than %1 decks").arg(kMaxDecks));
        for (auto it = d.begin(); it != d.end(); ++it) {
            const QJsonObject deck = it.value().toObject();
            decks.insert(it.key().toLongLong(), deck.value(QLatin1String("name")).toString().left(kMaxDeckName));
            const QString description = deck.value(QLatin1String("desc")).toString();
            if (description.startsWith(QLatin1String("Languages: ")))
                descriptions.insert(it.key().toLongLong(), description.left(kMaxDeckName));
        }
    }

    // The card templates of schema 18 (their own tables; optional).
    void readTemplates(QHash<qint64, NoteType> &types) const
    {
        if (kind("fields", { QStringLiteral("ntid"), QStringLiteral("ord"), QStringLiteral("name") })
                != untrusted::TableKind::Table
            || kind("templates", { QStringLiteral("ntid"), QStringLiteral("ord"), QStringLiteral("config") })
                != untrusted::TableKind::Table)
            return;
        QHash<qint64, QStringList> fieldNames;
        Statement f = prepare("SELECT ntid, ord, name FROM fields ORDER BY ntid, ord", "fields");
        while (step(f.get())) {
            QStringList &names = fieldNames[sqlite3_column_int64(f.get(), 0)];
            if (names.size() < kMaxTemplates)
                names << text(f.get(), 2).left(kMaxDeckName);
        }
        Statement t = prepare("SELECT ntid, ord, config FROM templates", "templates");
        while (step(t.get())) {
            const qint64 ntid = sqlite3_column_int64(t.get(), 0);
            const auto type = types.find(ntid);
            if (type == types.end() || type->templates.size() >= std::size_t(kMaxTemplates))
                continue;
            // CardTemplate.Config: the front's format in field 1, the back's in 2.
            QString front;
            QString back;
            protoFields(blob(t.get(), 2), [&](int field, int wire, quint64, QByteArrayView bytes) {
                if (wire == 2 && field == 1)
                    front = QString::fromUtf8(bytes);
                else if (wire == 2 && field == 2)
                    back = QString::fromUtf8(bytes);
            });
            type->templates[int(sqlite3_column_int64(t.get(), 1))] = cardTemplate(front, back, fieldNames.value(ntid));
        }
    }

    // The notes in the collection, for the progress shown.
    qint64 noteCount() const
    {
        Statement st = prepare("SELECT count(id) FROM notes", "notes", false);
        return step(st.get()) ? sqlite3_column_int64(st.get(), 0) : 0;
    }

private:
    static constexpr int kStepsPerTick = 1000;
    // Note types, decks, templates per note type and names: far past any
    // real collection, and each costs memory while the notes are read.
    static constexpr int kMaxNoteTypes = 10'000;
    static constexpr int kMaxDecks = 100'000;
    static constexpr int kMaxTemplates = 1000;
    static constexpr int kMaxDeckName = 1000;

    // SQLite's progress handler: the step budget and the user's cancel.
    static int tick(void *self)
    {
        auto *c = static_cast<Collection *>(self);
        c->used_ += kStepsPerTick;
        return c->used_ > c->steps_ || c->run_.cancelled() ? 1 : 0;
    }

    QString package_;
    ImportRun &run_;
    qint64 steps_ { 0 };
    qint64 used_ { 0 };
    // Declared before the connection, so that it is closed first.
    untrusted::MemoryCeiling ceiling_;
    std::unique_ptr<sqlite3, DbCloser> db_;
};

// A note's fields as views into its text, or nullopt when it has more than
// kMaxNoteFields.
constexpr int kMaxNoteFields = 1000;
std::optional<std::vector<QStringView>> splitFields(QStringView flds)
{
    std::vector<QStringView> fields;
    qsizetype from = 0;
    for (;;) {
        if (int(fields.size()) == kMaxNoteFields)
            return std::nullopt;
        const qsizetype at = flds.indexOf(QChar(0x1F), from);
        fields.push_back(flds.mid(from, at < 0 ? flds.size() - from : at - from));
        if (at < 0)
            return fields;
        from = at + 1;
    }
}

// A deck this program exported says so in its description: "Languages: ru/en",
// then "Talking Parlova section <table>" and, for a bank with an identity of
// its own, " of bank <uuid>". Its name is "<bank title>::<section title>".
// Such a section takes back its title, languages and place, and names its
// bank; any other description changes nothing.
void readExportedDeck(const QString &description, qint64 deck, RawSection &section)
{
    const QStringList lines = description.split(u'\n');
    const QLatin1String marker("Talking Parlova section ");
    if (lines.size() != 2 || !lines[0].startsWith(QLatin1String("Languages: ")) || !lines[1].startsWith(marker))
        return;
    QString question, answer;
    if (!parseLanguagePair(lines[0].mid(11), &question, &answer))
        return;
    section.stated = { question, answer };
    section.exportedOrder = deck;
    const qsizetype parent = section.title.indexOf(QLatin1String("::"));
    if (parent >= 0 && parent + 2 < section.title.size())
        section.title = section.title.mid(parent + 2);
    const QLatin1String ofBank(" of bank ");
    const qsizetype at = lines[1].indexOf(ofBank);
    if (at >= 0) {
        const QUuid bank(lines[1].mid(at + ofBank.size()));
        if (!bank.isNull())
            section.statedBank = bank.toString(QUuid::WithoutBraces);
    }
}

// The identity of a question a note makes: the note's GUID for its first
// question (its lowest template, or cloze 1), "<guid>#<n>" for the others,
// n the template's number counted from 1 or the cloze's number, so each
// keeps its own as long as the note keeps its cards. A GUID that is no
// identity (or too long once numbered) gives one derived from it, as stable.
QString noteQuestionIdentity(const QString &guid, int number)
{
    const QString own = number == 0 ? guid : guid + u'#' + QString::number(number);
    if (isQuestionIdentity(own))
        return own;
    const QByteArray digest = QCryptographicHash::hash(guid.toUtf8(), QCryptographicHash::Sha256);
    qint64 hash = 0;
    for (int i = 0; i < 8; ++i)
        hash = (hash << 8) | quint8(digest[i]);
    return derivedQuestionIdentity(QStringLiteral("anki-note"), QString(), number, hash);
}

// Anki's revlog: which kinds of entry are grades.
bool isGrade(qint64 ease, qint64 type)
{
    // ease 0: a card rescheduled, set due or forgotten by hand; type 3: a
    // review in a filtered deck that did not reschedule (cramming); type
    // 4 and later: manual and rescheduling entries.
    return ease >= 1 && ease <= 4 && type >= 0 && type <= 2;
}

} // namespace

void readAnkiPackage(const QString &file, ImportRun &run, std::vector<RawSection> &out)
{
    const Package package(file, run);
    Layout layout;
    const char *entry;
    if (package.has("collection.anki21b")) {
        layout = Layout::Anki21b;
        entry = "collection.anki21b";
    } else if (package.has("collection.anki21")) {
        layout = Layout::Anki21;
        entry = "collection.anki21";
    } else if (package.has("collection.anki2")) {
        layout = Layout::Anki2;
        entry = "collection.anki2";
    } else {
        fail(file, QStringLiteral("the zip holds no Anki collection (collection.anki2, collection.anki21 or "
                                  "collection.anki21b)"));
    }
    // A "meta" entry names a layout newer than any we know.
    if (package.has("meta")) {
        quint64 version = 0;
        protoFields(package.read("meta", 4096, QStringLiteral("meta entry")), [&](int field, int wire, quint64 v, QByteArrayView) {
            if (field == 1 && wire == 0)
                version = v;
        });
        if (version > 3)
            fail(file, QStringLiteral("its layout (version %1) is newer than this program knows").arg(version));
    }

    // Unpacking is the first tenth of the progress shown, the notes the rest.
    const auto shown = [&](double fraction) { run.progress(file, qint64(fraction * 1000), 1000); };
    const temporary::WorkFolder work(QStringLiteral("import"));
    if (!work.isValid())
        fail(file, QStringLiteral("no private folder to unpack it in (%1)").arg(work.errorString()));
    const QString collectionPath = work.filePath(QStringLiteral("collection.sqlite"));
    package.extract(entry, collectionPath, layout == Layout::Anki21b, limits::kMaxCollectionBytes,
        QStringLiteral("collection"), [&](double f) { shown(f / 10); });
    if (package.has("media")) {
        // The media list is only counted for the report, as it streams by;
        // one that cannot be read does not stop the import.
        MediaCounter counter;
        try {
            package.stream("media", layout == Layout::Anki21b, limits::kMaxMediaListBytes, QStringLiteral("media list"),
                [&](const char *data, std::size_t size) { counter.take(data, size); });
            run.report.mediaFiles += counter.count();
        } catch (const ImportError &) {
        }
    }

    const Collection col(file, collectionPath, run);
    QHash<qint64, NoteType> types;
    QHash<qint64, QString> deckNames;
    QHash<qint64, QString> deckDescriptions;
    col.readModels(types, deckNames, deckDescriptions);
    const qint64 notes = col.noteCount();

    std::map<qint64, RawSection> sections; // by deck id
    const auto sectionOf = [&](qint64 deck) -> RawSection & {
        const auto found = sections.find(deck);
        if (found != sections.end())
            return found->second;
        if (sections.size() + out.size() >= std::size_t(bank_limits::kMaxSections))
            fail(file, QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections));
        RawSection &section = sections[deck];
        section.source = file;
        section.title = deckNames.value(deck);
        if (section.title.isEmpty())
            section.title = QStringLiteral("Deck %1").arg(deck);
        readExportedDeck(deckDescriptions.value(deck), deck, section);
        return section;
    };

    // Cards in note order beside the notes: each note meets its own cards.
    Statement cards = col.prepare("SELECT nid, did, odid, ord, id FROM cards ORDER BY nid", "cards");
    bool cardRow = col.step(cards.get());
    qint64 cardsRead = 0;
    const auto nextCard = [&] {
        if (++cardsRead > limits::kMaxCards)
            fail(file, QStringLiteral("it holds more than %1 cards").arg(limits::kMaxCards));
        cardRow = col.step(cards.get());
    };
    // A note's decks, each with the lowest template of its cards there.
    std::map<qint64, int> noteDecks;
    std::map<int, qint64> deckOfOrd; // cloze cards: template (number - 1) -> deck
    std::map<int, qint64> cardOfOrd; // the note's cards by template
    // For the review history: every card of the package (sorted after), and
    // the identity of the question each card that made one made.
    std::vector<qint64> allCards;
    QHash<qint64, QString> questionOfCard;
    // Adds a question made from the note's card of template `ord` (-1: none).
    const auto add = [&](RawSection &section, const QString &question, const QString &answer,
                         const QString &guid, int number, int ord) {
        if (!addQuestion(run, section, question, answer))
            return;
        QString identity = noteQuestionIdentity(guid, number);
        if (const auto card = cardOfOrd.find(ord); card != cardOfOrd.end())
            questionOfCard.insert(card->second, identity);
        section.questions.back().identity = std::move(identity);
    };

    Statement st = col.prepare("SELECT id, mid, flds, guid FROM notes ORDER BY id", "notes");
    qint64 read = 0;
    while (col.step(st.get())) {
        if (++read > limits::kMaxQuestions)
            fail(file, QStringLiteral("it holds more than %1 notes").arg(limits::kMaxQuestions));
        if (read % 256 == 0)
            shown(0.1 + 0.9 * double(read) / double(std::max<qint64>(notes, read)));
        const qint64 nid = sqlite3_column_int64(st.get(), 0);
        noteDecks.clear();
        deckOfOrd.clear();
        cardOfOrd.clear();
        qint64 firstDeck = 0;
        int firstOrd = 0;
        while (cardRow && sqlite3_column_int64(cards.get(), 0) < nid)
            nextCard();
        while (cardRow && sqlite3_column_int64(cards.get(), 0) == nid) {
            const qint64 odid = sqlite3_column_int64(cards.get(), 2);
            const qint64 deck = odid != 0 ? odid : sqlite3_column_int64(cards.get(), 1);
            const int ord = int(std::clamp<qint64>(sqlite3_column_int64(cards.get(), 3), 0, 1 << 20));
            if (noteDecks.empty() || ord < firstOrd) {
                firstOrd = ord;
                firstDeck = deck;
            }
            const auto [at, fresh] = noteDecks.emplace(deck, ord);
            if (!fresh)
                at->second = std::min(at->second, ord);
            deckOfOrd.emplace(ord, deck);
            cardOfOrd.emplace(ord, sqlite3_column_int64(cards.get(), 4));
            allCards.push_back(sqlite3_column_int64(cards.get(), 4));
            nextCard();
        }
        const auto type = types.constFind(sqlite3_column_int64(st.get(), 1));
        if (type == types.constEnd()) {
            run.skip(skip::UnknownNoteType);
            continue;
        }
        if (noteDecks.empty()) {
            run.skip(skip::NoCards);
            continue;
        }
        const QString flds = Collection::text(st.get(), 2);
        const QString guid = Collection::text(st.get(), 3);
        const std::optional<std::vector<QStringView>> fields = splitFields(flds);
        bool tooLong = !fields;
        for (qsizetype k = 0; fields && k < qsizetype(fields->size()); ++k)
            tooLong |= (*fields)[std::size_t(k)].size() > limits::kMaxFieldChars;
        if (tooLong) {
            run.skip(skip::LongField);
            continue;
        }
        const auto plain = [&](int index) {
            if (index < 0 || index >= int(fields->size()))
                return QString();
            const FieldText f = htmlToPlainText((*fields)[std::size_t(index)].toString());
            run.report.mediaDropped += f.mediaDropped;
            return f.text;
        };
        // The first field, and the first field after it that is not empty.
        const QString first = plain(0);
        QString next;
        for (int k = 1; k < int(fields->size()) && next.isEmpty(); ++k)
            next = plain(k);

        if (type->cloze) {
            const std::vector<int> numbers = clozeNumbers(first);
            if (numbers.empty()) {
                run.skip(skip::NoCloze);
                continue;
            }
            // Counted before made: each question is about the whole text.
            const qint64 each = utf8Length(first) + utf8Length(next) + 16;
            std::map<qint64, qint64> perDeck;
            for (const int n : numbers)
                ++perDeck[deckOfOrd.count(n - 1) ? deckOfOrd[n - 1] : firstDeck];
            for (const auto &[deck, count] : perDeck)
                run.checkRoom(sectionOf(deck), count, count * each,
                    QStringLiteral("a cloze note with %1 deletions").arg(numbers.size()));
            for (const ClozeCard &card : clozeCards(first)) {
                const auto deck = deckOfOrd.find(card.number - 1);
                add(sectionOf(deck != deckOfOrd.end() ? deck->second : firstDeck), card.question,
                    next.isEmpty() ? card.answer : card.answer + u'\n' + next, guid,
                    card.number == 1 ? 0 : card.number, card.number - 1);
            }
            continue;
        }
        add(sectionOf(firstDeck), first, next, guid, 0, firstOrd);
        // Cards of other templates in other decks: the fields their own
        // template shows, where the collection says.
        for (const auto &[deck, ord] : noteDecks) {
            if (deck == firstDeck)
                continue;
            const auto t = type->templates.find(ord);
            if (t == type->templates.end() || t->second.front < 0) {
                add(sectionOf(deck), first, next, guid, ord + 1, ord);
                continue;
            }
            QString answer = plain(t->second.back);
            for (int k = 0; k < int(fields->size()) && answer.isEmpty(); ++k)
                if (k != t->second.front)
                    answer = plain(k);
            add(sectionOf(deck), plain(t->second.front), answer, guid, ord + 1, ord);
        }
    }
    while (cardRow) {
        allCards.push_back(sqlite3_column_int64(cards.get(), 4));
        nextCard();
    }
    cards.reset();
    st.reset();
    std::sort(allCards.begin(), allCards.end());

    // The review history, when the package has one: each grade of a card
    // that made a question, for that question.
    if (col.kind("revlog",
            { QStringLiteral("id"), QStringLiteral("cid"), QStringLiteral("ease"), QStringLiteral("type") })
        == untrusted::TableKind::Table) {
        ImportedHistory &history = run.report.history;
        // ivl: the interval the grade gave, in days (negative: seconds of a
        // learning step), where the layout has it.
        const bool intervals = col.kind("revlog", { QStringLiteral("ivl") }) == untrusted::TableKind::Table;
        Statement revlog = col.prepare(
            intervals ? "SELECT id, cid, ease, type, ivl FROM revlog" : "SELECT id, cid, ease, type, 0 FROM revlog",
            "revlog");
        qint64 entries = 0;
        while (col.step(revlog.get())) {
            if (++entries > limits::kMaxReviews)
                fail(file,
                    QStringLiteral("its review history holds more than %1 entries").arg(limits::kMaxReviews));
            if (entries % 4096 == 0)
                run.checkCancelled();
            const qint64 cid = sqlite3_column_int64(revlog.get(), 1);
            if (!isGrade(sqlite3_column_int64(revlog.get(), 2), sqlite3_column_int64(revlog.get(), 3))) {
                ++history.notGrades;
                continue;
            }
            const auto question = questionOfCard.constFind(cid);
            if (question != questionOfCard.constEnd()) {
                const qint64 ivl = sqlite3_column_int64(revlog.get(), 4);
                history.grades.push_back({ *question, sqlite3_column_int64(revlog.get(), 0),
                    int(sqlite3_column_int64(revlog.get(), 2)),
                    ivl > 0 && ivl <= limits::kMaxHistoryIntervalDays ? int(ivl) : 0 });
            } else if (std::binary_search(allCards.begin(), allCards.end(), cid)) {
                ++history.otherCards;
            } else {
                ++history.missingCards;
            }
        }
    }

    std::vector<RawSection> ordered;
    for (auto &[id, section] : sections)
        ordered.push_back(std::move(section));
    // Sections this program exported come first, in the order they were
    // exported; others by name, as Anki lists decks.
    std::stable_sort(ordered.begin(), ordered.end(), [](const RawSection &a, const RawSection &b) {
        if ((a.exportedOrder >= 0) != (b.exportedOrder >= 0))
            return a.exportedOrder >= 0;
        if (a.exportedOrder >= 0)
            return a.exportedOrder < b.exportedOrder;
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });
    for (RawSection &s : ordered)
        out.push_back(std::move(s));
}

} // namespace parlova::decks
