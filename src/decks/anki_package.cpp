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
// The collection is unpacked into a private temporary folder and opened
// read-only with the program's own SQLite (SQLCipher's, without a key).
// Only real tables are read, within SQLite's limits and a time budget.

#include "decks/field_text.h"
#include "decks/import_internal.h"
#include "decks/import_limits.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <sqlcipher/sqlite3.h>
#include <zip.h>
#include <zstd.h>

#include <map>
#include <memory>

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

// Calls `visit(field, wireType, varint)` for each top-level field; false
// when the message is malformed.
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
            p += value;
            break;
        default:
            return false;
        }
        visit(int(key >> 3), wire, value);
    }
    return true;
}

// ---- the zip ----

class Package {
public:
    explicit Package(const QString &file)
        : file_(file)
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

    // Copies an entry into `to`, through zstd when `compressed`, stopping
    // past `limit` bytes of output.
    void extract(const char *name, const QString &to, bool compressed, qint64 limit, const QString &what) const
    {
        const zip_int64_t index = zip_name_locate(zip_.get(), name, 0);
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip_.get(), zip_uint64_t(index), 0));
        if (!in)
            fail(file_, QStringLiteral("its %1 cannot be read (%2)").arg(QString::fromLatin1(name),
                           QString::fromUtf8(zip_strerror(zip_.get()))));
        QFile out(to);
        if (!out.open(QIODevice::WriteOnly))
            fail(file_, QStringLiteral("cannot unpack it (%1)").arg(out.errorString()));
        std::unique_ptr<ZSTD_DStream, DStreamFree> zstd;
        if (compressed) {
            zstd.reset(ZSTD_createDStream());
            if (!zstd || ZSTD_isError(ZSTD_initDStream(zstd.get())))
                fail(file_, QStringLiteral("out of memory"));
        }
        std::vector<char> buffer(1 << 16);
        std::vector<char> plain(compressed ? ZSTD_DStreamOutSize() : 0);
        qint64 written = 0;
        std::size_t lastHint = 1;
        const auto write = [&](const char *data, std::size_t size) {
            written += qint64(size);
            if (written > limit)
                fail(file_, QStringLiteral("its %1 unpacks to more than %2 MB").arg(what).arg(limit >> 20));
            if (out.write(data, qint64(size)) != qint64(size))
                fail(file_, QStringLiteral("cannot unpack it (%1)").arg(out.errorString()));
        };
        for (;;) {
            const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
            if (got < 0)
                fail(file_, QStringLiteral("its %1 is damaged (%2)")
                                .arg(QString::fromLatin1(name), QString::fromUtf8(zip_file_strerror(in.get()))));
            if (got == 0)
                break;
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
        if (!out.flush())
            fail(file_, QStringLiteral("cannot unpack it (%1)").arg(out.errorString()));
    }

private:
    QString file_;
    std::unique_ptr<zip_t, ZipCloser> zip_;
};

// ---- the collection ----

struct NoteType {
    bool cloze { false };
};

int unicase(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    const QString x = QString::fromUtf8(static_cast<const char *>(a), lengthA);
    const QString y = QString::fromUtf8(static_cast<const char *>(b), lengthB);
    return x.compare(y, Qt::CaseInsensitive);
}

int pastDeadline(void *deadline)
{
    return static_cast<QDeadlineTimer *>(deadline)->hasExpired() ? 1 : 0;
}

class Collection {
public:
    Collection(const QString &package, const QString &path)
        : package_(package)
        , deadline_(std::chrono::seconds(limits::kMaxReadSeconds))
    {
        {
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite))
                fail(package, QStringLiteral("its collection cannot be read (%1)").arg(f.errorString()));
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
        sqlite3 *raw { nullptr };
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK)
            damaged(raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("out of memory"));
        sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, limits::kMaxSqliteValueBytes);
        sqlite3_limit(raw, SQLITE_LIMIT_SQL_LENGTH, 100000);
        sqlite3_progress_handler(raw, 10000, &pastDeadline, &deadline_);
        // Anki sorts names with its own collation; the schema names it.
        sqlite3_create_collation_v2(raw, "unicase", SQLITE_UTF8, nullptr, &unicase, nullptr);
        for (const char *t : { "notes", "cards" })
            requireTable(t);
    }

    [[noreturn]] void damaged(const QString &why) const
    {
        if (deadline_.hasExpired())
            fail(package_, QStringLiteral("reading its collection took longer than %1 s").arg(limits::kMaxReadSeconds));
        fail(package_, QStringLiteral("its collection is damaged (%1)").arg(why));
    }

    QString tableType(const char *name) const
    {
        Statement st = prepare("SELECT type FROM sqlite_master WHERE name = ?1");
        sqlite3_bind_text(st.get(), 1, name, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            return text(st.get(), 0);
        if (rc != SQLITE_DONE)
            damaged(error());
        return {};
    }

    void requireTable(const char *name) const
    {
        const QString type = tableType(name);
        if (type.isEmpty())
            damaged(QStringLiteral("it has no %1 table").arg(QString::fromLatin1(name)));
        if (type != QLatin1String("table"))
            damaged(QStringLiteral("its %1 is a %2, not a table").arg(QString::fromLatin1(name), type));
    }

    Statement prepare(const char *sql) const
    {
        sqlite3_stmt *raw { nullptr };
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
            damaged(error());
        return Statement(raw);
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

    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db_.get())); }

    // Note types and deck names, from their tables (schema 18) or from the
    // JSON in the col table (schema 11).
    void readModels(QHash<qint64, NoteType> &types, QHash<qint64, QString> &decks) const
    {
        if (tableType("notetypes") == QLatin1String("table") && tableType("decks") == QLatin1String("table")) {
            Statement st = prepare("SELECT id, config FROM notetypes");
            while (step(st.get())) {
                const QByteArray config(static_cast<const char *>(sqlite3_column_blob(st.get(), 1)),
                    sqlite3_column_bytes(st.get(), 1));
                NoteType type;
                // Notetype.Config: field 1, the kind (1 for cloze).
                if (!protoFields(config, [&](int field, int wire, quint64 v) {
                        if (field == 1 && wire == 0)
                            type.cloze = v == 1;
                    }))
                    damaged(QStringLiteral("a note type's settings cannot be read"));
                types.insert(sqlite3_column_int64(st.get(), 0), type);
            }
            Statement d = prepare("SELECT id, name FROM decks");
            while (step(d.get()))
                decks.insert(sqlite3_column_int64(d.get(), 0), text(d.get(), 1).replace(QChar(0x1F), QStringLiteral("::")));
            if (!types.isEmpty())
                return;
        }
        requireTable("col");
        Statement st = prepare("SELECT models, decks FROM col LIMIT 1");
        if (!step(st.get()))
            damaged(QStringLiteral("its col table is empty"));
        for (const int col : { 0, 1 }) {
            if (sqlite3_column_bytes(st.get(), col) > limits::kMaxJsonBytes)
                damaged(QStringLiteral("its note types or decks exceed %1 MB").arg(limits::kMaxJsonBytes >> 20));
        }
        QJsonParseError err;
        const QJsonDocument models = QJsonDocument::fromJson(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(st.get(), 0)), sqlite3_column_bytes(st.get(), 0)),
            &err);
        if (!models.isObject())
            damaged(QStringLiteral("its note types cannot be read (%1)").arg(err.errorString()));
        const QJsonObject m = models.object();
        for (auto it = m.begin(); it != m.end(); ++it)
            types.insert(it.key().toLongLong(), { it.value().toObject().value(QLatin1String("type")).toInt() == 1 });
        const QJsonDocument deckJson = QJsonDocument::fromJson(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(st.get(), 1)), sqlite3_column_bytes(st.get(), 1)),
            &err);
        if (!deckJson.isObject())
            damaged(QStringLiteral("its decks cannot be read (%1)").arg(err.errorString()));
        const QJsonObject d = deckJson.object();
        for (auto it = d.begin(); it != d.end(); ++it)
            decks.insert(it.key().toLongLong(), it.value().toObject().value(QLatin1String("name")).toString());
    }

    sqlite3 *db() const { return db_.get(); }

private:
    QString package_;
    std::unique_ptr<sqlite3, DbCloser> db_;
    mutable QDeadlineTimer deadline_;
};

qint64 countMedia(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = f.readAll();
    // Current packages: MediaEntries, a list of entries in field 1.
    if (!bytes.startsWith('{')) {
        qint64 n = 0;
        return protoFields(bytes, [&](int field, int, quint64) { n += field == 1; }) ? n : 0;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isObject() ? doc.object().size() : 0;
}

} // namespace

void readAnkiPackage(const QString &file, ImportReport &report, std::vector<RawSection> &out)
{
    const Package package(file);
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
        const QTemporaryDir metaDir;
        const QString metaPath = metaDir.filePath(QStringLiteral("meta"));
        package.extract("meta", metaPath, false, 4096, QStringLiteral("meta entry"));
        QFile meta(metaPath);
        quint64 version = 0;
        if (meta.open(QIODevice::ReadOnly))
            protoFields(meta.readAll(), [&](int field, int wire, quint64 v) {
                if (field == 1 && wire == 0)
                    version = v;
            });
        if (version > 3)
            fail(file, QStringLiteral("its layout (version %1) is newer than this program knows").arg(version));
    }

    const QTemporaryDir dir;
    if (!dir.isValid())
        fail(file, QStringLiteral("no temporary folder to unpack it in (%1)").arg(dir.errorString()));
    const QString collectionPath = dir.filePath(QStringLiteral("collection.sqlite"));
    package.extract(entry, collectionPath, layout == Layout::Anki21b, limits::kMaxCollectionBytes,
        QStringLiteral("collection"));
    if (package.has("media")) {
        // The media list is only counted for the report; one that cannot be
        // read does not stop the import.
        const QString mediaPath = dir.filePath(QStringLiteral("media"));
        try {
            package.extract("media", mediaPath, layout == Layout::Anki21b, limits::kMaxMediaListBytes,
                QStringLiteral("media list"));
            report.mediaFiles += countMedia(mediaPath);
        } catch (const ImportError &) {
        }
    }

    const Collection col(file, collectionPath);
    QHash<qint64, NoteType> types;
    QHash<qint64, QString> deckNames;
    col.readModels(types, deckNames);

    // Each note goes to the deck of its first card.
    QHash<qint64, std::pair<qint64, qint64>> deckOf; // note -> (ord, deck)
    {
        Statement st = col.prepare("SELECT nid, did, odid, ord FROM cards");
        qint64 cards = 0;
        while (col.step(st.get())) {
            if (++cards > limits::kMaxCards)
                fail(file, QStringLiteral("it holds more than %1 cards").arg(limits::kMaxCards));
            const qint64 nid = sqlite3_column_int64(st.get(), 0);
            const qint64 odid = sqlite3_column_int64(st.get(), 2);
            const qint64 deck = odid != 0 ? odid : sqlite3_column_int64(st.get(), 1);
            const qint64 ord = sqlite3_column_int64(st.get(), 3);
            const auto found = deckOf.find(nid);
            if (found == deckOf.end() || ord < found->first)
                deckOf.insert(nid, { ord, deck });
        }
    }

    std::map<qint64, RawSection> sections; // by deck id
    Statement st = col.prepare("SELECT id, mid, flds FROM notes ORDER BY id");
    const QChar separator(0x1F);
    qint64 read = 0;
    while (col.step(st.get())) {
        if (++read > limits::kMaxQuestions)
            fail(file, QStringLiteral("it holds more than %1 notes").arg(limits::kMaxQuestions));
        const qint64 nid = sqlite3_column_int64(st.get(), 0);
        const auto type = types.constFind(sqlite3_column_int64(st.get(), 1));
        if (type == types.constEnd()) {
            ++report.skipped[skip::UnknownNoteType];
            continue;
        }
        const auto deck = deckOf.constFind(nid);
        if (deck == deckOf.constEnd()) {
            ++report.skipped[skip::NoCards];
            continue;
        }
        RawSection &section = sections[deck->second];
        if (section.source.isEmpty()) {
            section.source = file;
            section.title = deckNames.value(deck->second);
            if (section.title.isEmpty())
                section.title = QStringLiteral("Deck %1").arg(deck->second);
        }
        const QStringList fields = Collection::text(st.get(), 2).split(separator);
        bool tooLong = false;
        for (const QString &f : fields)
            tooLong |= f.size() > limits::kMaxFieldChars;
        if (tooLong) {
            ++report.skipped[skip::LongField];
            continue;
        }
        const FieldText first = htmlToPlainText(fields.front());
        report.mediaDropped += first.mediaDropped;
        QString next;
        for (qsizetype k = 1; k < fields.size() && next.isEmpty(); ++k) {
            const FieldText f = htmlToPlainText(fields[k]);
            report.mediaDropped += f.mediaDropped;
            next = f.text;
        }
        if (!type->cloze) {
            addQuestion(section, first.text, next, report);
            continue;
        }
        const std::vector<ClozeCard> cards = clozeCards(first.text);
        if (cards.empty()) {
            ++report.skipped[skip::NoCloze];
            continue;
        }
        for (const ClozeCard &card : cards)
            addQuestion(section, card.question, next.isEmpty() ? card.answer : card.answer + u'\n' + next, report);
    }

    std::vector<RawSection> ordered;
    for (auto &[id, section] : sections)
        ordered.push_back(std::move(section));
    std::stable_sort(ordered.begin(), ordered.end(), [](const RawSection &a, const RawSection &b) {
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });
    for (RawSection &s : ordered)
        out.push_back(std::move(s));
}

} // namespace parlova::decks
