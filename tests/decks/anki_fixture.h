#pragma once
// Writes small Anki packages for the import tests and benchmark, in each of
// the three collection layouts, the way Anki lays them out:
//   Anki2    collection.anki2 (schema 11: note types and decks as JSON in
//            the col table), media as a JSON list
//   Anki21   the same under collection.anki21
//   Anki21b  collection.anki21b: schema 18 (notetypes, fields and decks
//            tables; a note type's kind in its protobuf config), the file
//            compressed with zstd, the media list as zstd-compressed
//            protobuf, a "meta" entry naming version 3, and beside it the
//            collection.anki2 that asks older programs to update.
// Built with the same libraries the program links (SQLCipher's SQLite
// without a key, libzip, libzstd), so a fixture needs nothing else.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sqlcipher/sqlite3.h>
#include <zip.h>
#include <zstd.h>

#include <list>
#include <map>
#include <stdexcept>
#include <vector>

namespace parlova::testing {

enum class AnkiLayout { Anki2, Anki21, Anki21b };

struct AnkiNote {
    QString deck; // "Parent::Child" for a nested deck
    bool cloze { false };
    QStringList fields; // as Anki stores them: HTML
    // The deck of the note's second card (template 1, the reverse: Back on
    // its front); empty for the note's own deck.
    QString secondDeck {};
    // The note's GUID; empty: one of its own ("fixture" and its number).
    QString guid {};
};

// One entry of the collection's review history (revlog): its id is the
// time in ms.
struct AnkiReview {
    qint64 cardId; // ankiCardId(), or one the package does not hold
    qint64 timeMs;
    int ease; // 1 to 4; 0 for a manual entry
    int type; // 0 learn, 1 review, 2 relearn, 3 filtered, 4 manual, 5 rescheduled
    int ivl { 0 }; // the interval the grade gave: days, or minus seconds; 0 when not said
};

// The id the fixture gives the card of template `ord` (0 or 1) of the note
// at `noteIndex` in the list written.
inline qint64 ankiCardId(int noteIndex, int ord)
{
    return 1700000000001 + 2 * qint64(noteIndex) + (ord == 0 ? 1 : 0);
}

namespace anki_detail {

inline void exec(sqlite3 *db, const QByteArray &sql)
{
    char *msg { nullptr };
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        const std::string text = msg ? msg : "?";
        sqlite3_free(msg);
        throw std::runtime_error("fixture SQL failed: " + text);
    }
}

inline QByteArray varint(quint64 v)
{
    QByteArray out;
    while (v >= 0x80) {
        out += char((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += char(v);
    return out;
}

inline QByteArray protoBytes(int field, const QByteArray &bytes)
{
    return varint(quint64(field) << 3 | 2) + varint(quint64(bytes.size())) + bytes;
}

inline QByteArray protoVarint(int field, quint64 v)
{
    return varint(quint64(field) << 3) + varint(v);
}

inline QByteArray zstd(const QByteArray &in)
{
    QByteArray out(qsizetype(ZSTD_compressBound(std::size_t(in.size()))), Qt::Uninitialized);
    const std::size_t n = ZSTD_compress(out.data(), std::size_t(out.size()), in.constData(), std::size_t(in.size()), 3);
    if (ZSTD_isError(n))
        throw std::runtime_error("zstd failed");
    out.resize(qsizetype(n));
    return out;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a collection database of `notes` to `path` in the given schema.
inline void writeCollection(const QString &path, bool schema18, const std::vector<AnkiNote> &notes,
    const std::vector<AnkiReview> &revlog = {})
{
    sqlite3 *db { nullptr };
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the fixture collection");
    struct Closer {
        sqlite3 *db;
        ~Closer() { sqlite3_close(db); }
    } closer { db };
    // Anki's own collation, which its schema names.
    sqlite3_create_collation_v2(db, "unicase", SQLITE_UTF8, nullptr,
        [](void *, int la, const void *a, int lb, const void *b) {
            return QString::fromUtf8(static_cast<const char *>(a), la)
                .compare(QString::fromUtf8(static_cast<const char *>(b), lb), Qt::CaseInsensitive);
        },
        nullptr);
    exec(db, "BEGIN");
    exec(db,
        "CREATE TABLE col (id integer PRIMARY KEY, crt integer NOT NULL, mod integer NOT NULL, scm integer "
        "NOT "
        "NULL, ver integer NOT NULL, dty integer NOT NULL, usn integer NOT NULL, ls integer NOT NULL, conf "
        "text NOT "
        "NULL, models text NOT NULL, decks text NOT NULL, dconf text NOT NULL, tags text NOT NULL);"
        "CREATE TABLE notes (id integer PRIMARY KEY, guid text NOT NULL, mid integer NOT NULL, mod integer "
        "NOT "
        "NULL, usn integer NOT NULL, tags text NOT NULL, flds text NOT NULL, sfld integer NOT NULL, csum "
        "integer "
        "NOT NULL, flags integer NOT NULL, data text NOT NULL);"
        "CREATE TABLE cards (id integer PRIMARY KEY, nid integer NOT NULL, did integer NOT NULL, ord integer "
        "NOT "
        "NULL, mod integer NOT NULL, usn integer NOT NULL, type integer NOT NULL, queue integer NOT NULL, "
        "due "
        "integer NOT NULL, ivl integer NOT NULL, factor integer NOT NULL, reps integer NOT NULL, lapses "
        "integer "
        "NOT NULL, left integer NOT NULL, odue integer NOT NULL, odid integer NOT NULL, flags integer NOT "
        "NULL, "
        "data text NOT NULL);"
        "CREATE INDEX ix_cards_nid ON cards (nid);"
        "CREATE TABLE revlog (id integer PRIMARY KEY, cid integer NOT NULL, usn integer NOT NULL, ease "
        "integer NOT "
        "NULL, ivl integer NOT NULL, lastIvl integer NOT NULL, factor integer NOT NULL, time integer NOT "
        "NULL, type "
        "integer NOT NULL);");
    if (schema18)
        exec(db,
            "CREATE TABLE notetypes (id integer NOT NULL PRIMARY KEY, name text NOT NULL COLLATE unicase, "
            "mtime_secs integer NOT NULL, usn integer NOT NULL, config blob NOT NULL);"
            "CREATE TABLE fields (ntid integer NOT NULL, ord integer NOT NULL, name text NOT NULL COLLATE "
            "unicase, config blob NOT NULL, PRIMARY KEY (ntid, ord)) without rowid;"
            "CREATE TABLE decks (id integer PRIMARY KEY NOT NULL, name text NOT NULL COLLATE unicase, mtime_secs "
            "integer NOT NULL, usn integer NOT NULL, common blob NOT NULL, kind blob NOT NULL);"
            "CREATE TABLE templates (ntid integer NOT NULL, ord integer NOT NULL, name text NOT NULL COLLATE "
            "unicase, mtime_secs integer NOT NULL, usn integer NOT NULL, config blob NOT NULL, PRIMARY KEY (ntid, "
            "ord)) without rowid;"
            "CREATE UNIQUE INDEX idx_decks_name ON decks (name);");

    const qint64 basicId = 1342697561419;
    const qint64 clozeId = 1342697561420;
    std::map<QString, qint64> deckIds { { QStringLiteral("Default"), 1 } };
    for (const AnkiNote &n : notes) {
        deckIds.emplace(n.deck, 1500000000000 + qint64(deckIds.size()));
        if (!n.secondDeck.isEmpty())
            deckIds.emplace(n.secondDeck, 1500000000000 + qint64(deckIds.size()));
    }
    // Basic: Front and Back, and a reverse template; Cloze: Text and Back Extra.
    const QStringList basicFields { QStringLiteral("Front"), QStringLiteral("Back"), QStringLiteral("Extra") };
    const QStringList clozeFields { QStringLiteral("Text"), QStringLiteral("Back Extra") };
    const std::vector<std::pair<QString, QString>> basicTemplates {
        { QStringLiteral("{{Front}}"), QStringLiteral("{{FrontSide}}<hr id=answer>{{Back}}") },
        { QStringLiteral("{{#Back}}{{Back}}{{/Back}}"), QStringLiteral("{{FrontSide}}<hr id=answer>{{Front}}") },
    };
    const std::vector<std::pair<QString, QString>> clozeTemplates {
        { QStringLiteral("{{cloze:Text}}"), QStringLiteral("{{cloze:Text}}<br>{{Back Extra}}") },
    };

    QJsonObject models;
    for (const auto &[id, name, cloze] : { std::tuple { basicId, "Basic", false }, std::tuple { clozeId, "Cloze", true } }) {
        QJsonObject m;
        m.insert(QStringLiteral("id"), id);
        m.insert(QStringLiteral("name"), QString::fromLatin1(name));
        m.insert(QStringLiteral("type"), cloze ? 1 : 0);
        QJsonArray flds;
        for (const QString &f : cloze ? clozeFields : basicFields)
            flds.append(QJsonObject { { QStringLiteral("name"), f }, { QStringLiteral("ord"), int(flds.size()) } });
        m.insert(QStringLiteral("flds"), flds);
        QJsonArray tmpls;
        for (const auto &[front, back] : cloze ? clozeTemplates : basicTemplates)
            tmpls.append(QJsonObject { { QStringLiteral("ord"), int(tmpls.size()) }, { QStringLiteral("qfmt"), front },
                { QStringLiteral("afmt"), back } });
        m.insert(QStringLiteral("tmpls"), tmpls);
        models.insert(QString::number(id), m);
    }
    QJsonObject decks;
    for (const auto &[name, id] : deckIds) {
        QJsonObject d;
        d.insert(QStringLiteral("id"), id);
        d.insert(QStringLiteral("name"), name);
        decks.insert(QString::number(id), d);
    }
    sqlite3_stmt *st { nullptr };
    sqlite3_prepare_v2(db, "INSERT INTO col VALUES (1, 0, 0, 0, ?1, 0, 0, 0, '{}', ?2, ?3, '{}', '{}')", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, schema18 ? 18 : 11);
    const QByteArray modelJson = schema18 ? QByteArray() : QJsonDocument(models).toJson(QJsonDocument::Compact);
    const QByteArray deckJson = schema18 ? QByteArray() : QJsonDocument(decks).toJson(QJsonDocument::Compact);
    sqlite3_bind_text(st, 2, modelJson.constData(), int(modelJson.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, deckJson.constData(), int(deckJson.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);

    if (schema18) {
        for (const auto &[id, name, cloze] : { std::tuple { basicId, "Basic", false }, std::tuple { clozeId, "Cloze", true } }) {
            // Config: the kind (field 1) only when it is not the default,
            // then the style sheet (field 3), as Anki writes them.
            const QByteArray config = (cloze ? protoVarint(1, 1) : QByteArray())
                + protoBytes(3, ".card { font-family: arial; }");
            sqlite3_prepare_v2(db, "INSERT INTO notetypes VALUES (?1, ?2, 0, 0, ?3)", -1, &st, nullptr);
            sqlite3_bind_int64(st, 1, id);
            sqlite3_bind_text(st, 2, name, -1, SQLITE_STATIC);
            sqlite3_bind_blob(st, 3, config.constData(), int(config.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
            int ord = 0;
            for (const QString &f : cloze ? clozeFields : basicFields) {
                sqlite3_prepare_v2(db, "INSERT INTO fields VALUES (?1, ?2, ?3, x'')", -1, &st, nullptr);
                sqlite3_bind_int64(st, 1, id);
                sqlite3_bind_int(st, 2, ord++);
                const QByteArray name = f.toUtf8();
                sqlite3_bind_text(st, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_step(st);
                sqlite3_finalize(st);
            }
            ord = 0;
            for (const auto &[front, back] : cloze ? clozeTemplates : basicTemplates) {
                // CardTemplate.Config: the front's format (1) and the back's (2).
                const QByteArray templateConfig = protoBytes(1, front.toUtf8()) + protoBytes(2, back.toUtf8());
                sqlite3_prepare_v2(db, "INSERT INTO templates VALUES (?1, ?2, 'Card', 0, 0, ?3)", -1, &st, nullptr);
                sqlite3_bind_int64(st, 1, id);
                sqlite3_bind_int(st, 2, ord++);
                sqlite3_bind_blob(st, 3, templateConfig.constData(), int(templateConfig.size()), SQLITE_TRANSIENT);
                sqlite3_step(st);
                sqlite3_finalize(st);
            }
        }
        for (const auto &[name, id] : deckIds) {
            QString stored = name;
            stored.replace(QStringLiteral("::"), QString(QChar(0x1F)));
            const QByteArray utf8 = stored.toUtf8();
            sqlite3_prepare_v2(db, "INSERT INTO decks VALUES (?1, ?2, 0, 0, x'', x'')", -1, &st, nullptr);
            sqlite3_bind_int64(st, 1, id);
            sqlite3_bind_text(st, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
        }
    }

    sqlite3_stmt *note { nullptr };
    sqlite3_stmt *card { nullptr };
    sqlite3_prepare_v2(
        db, "INSERT INTO notes VALUES (?1, ?4, ?2, 0, 0, '', ?3, '', 0, 0, '')", -1, &note, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO cards VALUES (?1, ?2, ?3, ?4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '')",
        -1, &card, nullptr);
    qint64 nid = 1600000000000;
    qint64 cid = 1700000000000;
    for (const AnkiNote &n : notes) {
        ++nid;
        const QByteArray flds = n.fields.join(QChar(0x1F)).toUtf8();
        sqlite3_bind_int64(note, 1, nid);
        sqlite3_bind_int64(note, 2, n.cloze ? clozeId : basicId);
        sqlite3_bind_text(note, 3, flds.constData(), int(flds.size()), SQLITE_TRANSIENT);
        const QByteArray guid = (n.guid.isEmpty() ? QStringLiteral("fixture%1").arg(nid) : n.guid).toUtf8();
        sqlite3_bind_text(note, 4, guid.constData(), int(guid.size()), SQLITE_TRANSIENT);
        sqlite3_step(note);
        sqlite3_reset(note);
        // Two cards each, the reverse card (ord 1) first, so that the
        // note's deck must come from its first card by ord.
        for (const int ord : { 1, 0 }) {
            sqlite3_bind_int64(card, 1, ++cid);
            sqlite3_bind_int64(card, 2, nid);
            sqlite3_bind_int64(
                card, 3, deckIds.at(ord == 1 && !n.secondDeck.isEmpty() ? n.secondDeck : n.deck));
            sqlite3_bind_int(card, 4, ord);
            sqlite3_step(card);
            sqlite3_reset(card);
        }
    }
    sqlite3_finalize(note);
    sqlite3_finalize(card);
    sqlite3_stmt *review { nullptr };
    sqlite3_prepare_v2(
        db, "INSERT INTO revlog VALUES (?1, ?2, 0, ?3, ?5, 0, 2500, 6000, ?4)", -1, &review, nullptr);
    for (const AnkiReview &r : revlog) {
        sqlite3_bind_int64(review, 1, r.timeMs);
        sqlite3_bind_int64(review, 2, r.cardId);
        sqlite3_bind_int(review, 3, r.ease);
        sqlite3_bind_int(review, 4, r.type);
        sqlite3_bind_int(review, 5, r.ivl);
        if (sqlite3_step(review) != SQLITE_DONE)
            throw std::runtime_error("cannot write the fixture's review history");
        sqlite3_reset(review);
    }
    sqlite3_finalize(review);
    exec(db, "COMMIT");
}

} // namespace anki_detail

// Writes a package of `notes` with `mediaFiles` media files to `path`.
inline void writeAnkiPackage(const QString &path, AnkiLayout layout, const std::vector<AnkiNote> &notes,
    int mediaFiles = 2, const std::vector<AnkiReview> &revlog = {})
{
    using namespace anki_detail;
    QTemporaryDir tmp;
    const QString collection = tmp.filePath(QStringLiteral("collection"));
    writeCollection(collection, layout == AnkiLayout::Anki21b, notes, revlog);

    std::list<QByteArray> keep; // buffers libzip reads when the zip is closed
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        throw std::runtime_error("cannot create the fixture package");
    const auto add = [&](const char *name, QByteArray bytes) {
        keep.push_back(std::move(bytes));
        zip_source_t *src = zip_source_buffer(zip, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        if (!src || zip_file_add(zip, name, src, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("cannot add to the fixture package");
    };
    QJsonObject legacyMedia;
    QByteArray entries;
    for (int i = 0; i < mediaFiles; ++i) {
        const QString name = QStringLiteral("picture%1.jpg").arg(i);
        legacyMedia.insert(QString::number(i), name);
        entries += protoBytes(1, protoBytes(1, name.toUtf8()) + protoVarint(2, 3));
        add(QByteArray::number(i).constData(), layout == AnkiLayout::Anki21b ? zstd("jpg") : QByteArray("jpg"));
    }
    switch (layout) {
    case AnkiLayout::Anki2:
        add("collection.anki2", readFile(collection));
        add("media", QJsonDocument(legacyMedia).toJson(QJsonDocument::Compact));
        break;
    case AnkiLayout::Anki21: {
        add("collection.anki21", readFile(collection));
        // Packages of this layout carry an old-format copy for old programs.
        const QString old = tmp.filePath(QStringLiteral("old"));
        writeCollection(old, false, { { QStringLiteral("Default"), false, { QStringLiteral("Please update"), QStringLiteral("old") } } });
        add("collection.anki2", readFile(old));
        add("media", QJsonDocument(legacyMedia).toJson(QJsonDocument::Compact));
        break;
    }
    case AnkiLayout::Anki21b: {
        add("collection.anki21b", zstd(readFile(collection)));
        const QString old = tmp.filePath(QStringLiteral("old"));
        writeCollection(old, false, { { QStringLiteral("Default"), false, { QStringLiteral("Please update to the latest Anki version"), QString() } } });
        add("collection.anki2", readFile(old));
        add("media", zstd(entries));
        add("meta", protoVarint(1, 3));
        break;
    }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write the fixture package");
    }
}

// The notes most tests use: HTML, entities, a cloze note, media, a nested
// deck, Russian with stress marks, German, and a note that must be skipped.
inline std::vector<AnkiNote> sampleNotes()
{
    const QString ru = QStringLiteral("Русский::Глаголы");
    const QString de = QStringLiteral("Deutsch");
    return {
        { ru, false, { QStringLiteral("<div>Что э́то?</div><div>[sound:chto.mp3]</div>"), QStringLiteral("What is this?") } },
        { ru, false, { QStringLiteral("говори́ть"), QStringLiteral(""), QStringLiteral("to speak<br>to talk") } },
        { ru, false, { QStringLiteral("Где <b>мой</b> дом?"), QStringLiteral("Where is my house? <img src=\"house.jpg\">") } },
        { de, false, { QStringLiteral("Wie heißt du?&nbsp;"), QStringLiteral("What&#39;s your name?") } },
        { de, false, { QStringLiteral("Die Formel: \\(a &lt; b\\)"), QStringLiteral("[latex]x^2[/latex]") } },
        { de, true, { QStringLiteral("{{c1::Berlin}} ist die Hauptstadt von {{c2::Deutschland::Land}}."), QStringLiteral("Extra") } },
        { de, false, { QStringLiteral("<img src=\"only.jpg\">"), QStringLiteral("nothing to ask") } },
    };
}

} // namespace parlova::testing
