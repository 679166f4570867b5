#pragma once
// Crafted question files for the import's tests, benchmarks and fuzz seeds:
// the shapes a hostile deck site or mail attachment could offer, made here
// by code and never kept as binaries.
//
//   clozeBomb            Anki notes whose field (under the 100,000-character
//                        field limit) holds {{c1::..}} to {{cN::..}}: N
//                        questions of the whole text each
//   forgedCollection     a collection whose notes table is something else:
//                        a recursive view with its schema row's type edited
//                        to "table", or a full-text virtual table
//   commaLines / commaRow  CSV files of nothing but separators: millions of
//                        lines of ",", or one line of commas
//   bigMediaList         a package whose media list names many files
//
// Packages use anki_fixture.h for the ordinary parts of a collection.

#include "decks/anki_fixture.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <sqlcipher/sqlite3.h>
#include <zip.h>

#include <list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace parlova::testing::hostile {

// A zip of the given entries, stored as given (libzip deflates them).
inline void writeZip(const QString &path, const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    std::list<QByteArray> keep;
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        throw std::runtime_error("cannot create the zip");
    for (const auto &[name, bytes] : entries) {
        keep.push_back(bytes);
        zip_source_t *src = zip_source_buffer(zip, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        if (!src || zip_file_add(zip, name.constData(), src, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("cannot add to the zip");
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write the zip");
    }
}

// The text of a cloze note with deletions c1 to c`clozes`, each hiding a
// short word: about 13 characters a deletion.
inline QString clozeText(int clozes)
{
    QString text;
    text.reserve(qsizetype(clozes) * 14);
    for (int i = 1; i <= clozes; ++i)
        text += QStringLiteral("{{c%1::w%2}} ").arg(i).arg(i % 100);
    return text;
}

// `notes` cloze notes of `clozes` deletions each in one deck (schema 11).
// With the defaults, 16 notes of 4,545 deletions: a package of about 180 KB
// that asks for 72,720 questions of some 50 KB each.
inline void writeClozeBomb(const QString &path, int notes = 16, int clozes = 4545)
{
    std::vector<AnkiNote> list;
    for (int i = 0; i < notes; ++i)
        list.push_back({ QStringLiteral("Cloze"), true, { clozeText(clozes), QString() } });
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("c"));
    anki_detail::writeCollection(db, false, list);
    writeZip(path, { { "collection.anki2", anki_detail::readFile(db) } });
}

enum class ForgedNotes {
    // notes is a view that counts without end and sorts what it counts; its
    // schema row says "table".
    RecursiveViewAsTable,
    // notes is a full-text (FTS4) virtual table: its module's code reads it.
    FullTextTable,
};

// A collection of the sample notes whose notes table is replaced as `kind`
// says, packed as collection.anki2.
inline void writeForgedCollection(const QString &path, ForgedNotes kind)
{
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("c"));
    anki_detail::writeCollection(db, false, sampleNotes());
    sqlite3 *raw { nullptr };
    if (sqlite3_open(QFile::encodeName(db).constData(), &raw) != SQLITE_OK)
        throw std::runtime_error("cannot open the collection");
    struct Closer {
        sqlite3 *db;
        ~Closer() { sqlite3_close(db); }
    } closer { raw };
    switch (kind) {
    case ForgedNotes::RecursiveViewAsTable:
        anki_detail::exec(raw,
            "DROP TABLE notes;"
            "CREATE VIEW notes AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
            "SELECT i AS id, 1342697561419 AS mid, hex(randomblob(64)) || char(31) || 'a' AS flds "
            "FROM n ORDER BY flds;"
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET type = 'table' WHERE name = 'notes';"
            "PRAGMA writable_schema = OFF;");
        break;
    case ForgedNotes::FullTextTable:
        anki_detail::exec(raw,
            "ALTER TABLE notes RENAME TO plain_notes;"
            "CREATE VIRTUAL TABLE notes USING fts4(id, mid, flds);"
            "INSERT INTO notes SELECT id, mid, flds FROM plain_notes;"
            "DROP TABLE plain_notes;");
        break;
    }
    anki_detail::exec(raw, "VACUUM");
    sqlite3_close(raw);
    closer.db = nullptr;
    writeZip(path, { { "collection.anki2", anki_detail::readFile(db) } });
}

// A CSV file of `lines` lines of a single comma (two empty cells each).
inline void writeCommaLines(const QString &path, qint64 lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the CSV file");
    const QByteArray block = QByteArray(",\n").repeated(1 << 16);
    for (qint64 done = 0; done < lines;) {
        const qint64 n = std::min<qint64>(lines - done, 1 << 16);
        f.write(block.constData(), n * 2);
        done += n;
    }
}

// A CSV file of one line of `commas` commas.
inline void writeCommaRow(const QString &path, qint64 commas)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the CSV file");
    const QByteArray block(1 << 20, ',');
    for (qint64 done = 0; done < commas;) {
        const qint64 n = std::min<qint64>(commas - done, block.size());
        f.write(block.constData(), n);
        done += n;
    }
    f.write("\n");
}

// A package of the sample notes whose legacy media list (JSON) names
// `files` files with long names: about 65 bytes a file, so 1,000,000 files
// make a list of 65 MB that deflates to a few megabytes.
inline void writeBigMediaList(const QString &path, int files)
{
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("c"));
    anki_detail::writeCollection(db, false, sampleNotes());
    QByteArray media;
    media.reserve(qsizetype(files) * 66 + 2);
    media += '{';
    for (int i = 0; i < files; ++i) {
        if (i)
            media += ',';
        media += '"' + QByteArray::number(i) + "\":\"picture-of-a-very-long-name-" + QByteArray::number(i).rightJustified(12, '0')
            + ".jpg\"";
    }
    media += '}';
    writeZip(path, { { "collection.anki2", anki_detail::readFile(db) }, { "media", media } });
}

} // namespace parlova::testing::hostile
