/*
 * Writes an ExportedBank as an Anki package: an SQLite collection in schema 11 layout and an empty
 * media map, zipped in a private work folder, then copied beside the target and renamed over it.
 * writeAnkiPackage runs these stages in order, reporting progress 0, 0.9, 0.95 and 1 and calling
 * control->check() between and within them. Each question becomes one note and one card in a deck
 * per section; a question with grades becomes a review card carrying its FSRS memory in the card's
 * data, with one revlog row per grade. Every failure is thrown as ExportError naming the target
 * file.
 */
#include "decks/anki_export.h"

#include "platform/disk_flush.h"
#include "platform/temporary_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <sqlcipher/sqlite3.h>
#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace parlova::decks {

namespace {

// Milliseconds in a day, used for the floor divisions from times to day numbers.
constexpr qint64 kMsPerDay = 86'400'000;
// Anki's starting ease (250%), kept on review cards; the FSRS memory in the
// card's data is what schedules them.
constexpr int kStartingEase = 2500;
// The retention the program schedules for, kept with the memory.
constexpr double kDesiredRetention = 0.9;
// Copies the package beside its place in blocks of this size.
constexpr qint64 kCopyBlock = 1 << 20;
// See writeAnkiPackage.
constexpr zip_uint32_t kDeflateLevel = 1;

// The collection as schema 11 lays it out (Anki's own statements, indexes
// included, so Anki needs to change nothing before using it).
const char kSchema[] = R"(
CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, scm integer not null,
  ver integer not null, dty integer not null, usn integer not null, ls integer not null, conf text not null,
  models text not null, decks text not null, dconf text not null, tags text not null);
CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, mod integer not null,
  usn integer not null, tags text not null, flds text not null, sfld integer not null, csum integer not null,
  flags integer not null, data text not null);
CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, ord integer not null,
  mod integer not null, usn integer not null, type integer not null, queue integer not null, due integer not null,
  ivl integer not null, factor integer not null, reps integer not null, lapses integer not null,
  left integer not null, odue integer not null, odid integer not null, flags integer not null,
  data text not null);
CREATE TABLE revlog (id integer primary key, cid integer not null, usn integer not null, ease integer not null,
  ivl integer not null, lastIvl integer not null, factor integer not null, time integer not null,
  type integer not null);
CREATE TABLE graves (usn integer not null, oid integer not null, type integer not null);
CREATE INDEX ix_notes_usn on notes (usn);
CREATE INDEX ix_cards_usn on cards (usn);
CREATE INDEX ix_revlog_usn on revlog (usn);
CREATE INDEX ix_cards_nid on cards (nid);
CREATE INDEX ix_cards_sched on cards (did, queue, due);
CREATE INDEX ix_revlog_cid on revlog (cid);
CREATE INDEX ix_notes_csum on notes (csum);
)";

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Deleters for unique_ptr, so a throw anywhere closes the database and finalises statements.
struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

struct ZipCloser {
    // Discards the archive without writing it, so a zip abandoned by a throw leaves no package;
    // the success path releases it after zip_close.
    void operator()(zip_t *z) const { zip_discard(z); }
};

// A note type with Question and Answer fields and one card: the question on the front, the
// question and answer on the back.
QJsonObject noteType(qint64 firstDeck, qint64 nowSecs)
{
    const auto field = [](const char *name, int ord) {
        return QJsonObject { { QStringLiteral("name"), QString::fromLatin1(name) }, { QStringLiteral("ord"), ord },
            { QStringLiteral("sticky"), false }, { QStringLiteral("rtl"), false },
            { QStringLiteral("font"), QStringLiteral("Arial") }, { QStringLiteral("size"), 20 },
            { QStringLiteral("media"), QJsonArray() } };
    };
    const QJsonObject card { { QStringLiteral("name"), QStringLiteral("Card 1") }, { QStringLiteral("ord"), 0 },
        { QStringLiteral("qfmt"), QStringLiteral("{{Question}}") },
        { QStringLiteral("afmt"), QStringLiteral("{{FrontSide}}\n\n<hr id=answer>\n\n{{Answer}}") },
        { QStringLiteral("bqfmt"), QString() }, { QStringLiteral("bafmt"), QString() },
        { QStringLiteral("did"), QJsonValue::Null } };
    return QJsonObject {
        { QStringLiteral("id"), kAnkiNoteTypeId },
        { QStringLiteral("name"), QStringLiteral("Talking Parlova") },
        { QStringLiteral("type"), 0 },
        { QStringLiteral("mod"), nowSecs },
        { QStringLiteral("usn"), -1 },
        { QStringLiteral("sortf"), 0 },
        { QStringLiteral("did"), firstDeck },
        { QStringLiteral("tmpls"), QJsonArray { card } },
        { QStringLiteral("flds"), QJsonArray { field("Question", 0), field("Answer", 1) } },
        { QStringLiteral("css"),
            QStringLiteral(".card {\n font-family: arial;\n font-size: 20px;\n text-align: center;\n color: black;\n "
                           "background-color: white;\n}\n") },
        { QStringLiteral("latexPre"),
            QStringLiteral("\\documentclass[12pt]{article}\n\\special{papersize=3in,5in}\n\\usepackage[utf8]{inputenc}"
                           "\n\\usepackage{amssymb,amsmath}\n\\pagestyle{empty}\n\\setlength{\\parindent}{0in}\n"
                           "\\begin{document}\n") },
        { QStringLiteral("latexPost"), QStringLiteral("\\end{document}") },
        { QStringLiteral("latexsvg"), false },
        { QStringLiteral("tags"), QJsonArray() },
        { QStringLiteral("vers"), QJsonArray() },
        // The one card needs the Question field.
        { QStringLiteral("req"), QJsonArray { QJsonArray { 0, QStringLiteral("any"), QJsonArray { 0 } } } },
    };
}

// A regular (not filtered) deck using options group 1, the single group deckOptions returns; the
// daily counters start at 0.
QJsonObject deck(qint64 id, const QString &name, const QString &description, qint64 nowSecs)
{
    const QJsonArray today { 0, 0 };
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("desc"), description }, { QStringLiteral("mod"), nowSecs }, { QStringLiteral("usn"), -1 },
        { QStringLiteral("lrnToday"), today }, { QStringLiteral("revToday"), today },
        { QStringLiteral("newToday"), today }, { QStringLiteral("timeToday"), today },
        { QStringLiteral("collapsed"), false }, { QStringLiteral("browserCollapsed"), false },
        { QStringLiteral("dyn"), 0 }, { QStringLiteral("conf"), 1 }, { QStringLiteral("extendNew"), 10 },
        { QStringLiteral("extendRev"), 50 } };
}

QJsonObject deckOptions()
{
    const QJsonObject options {
        { QStringLiteral("id"), 1 },
        { QStringLiteral("name"), QStringLiteral("Default") },
        { QStringLiteral("mod"), 0 },
        { QStringLiteral("usn"), 0 },
        { QStringLiteral("maxTaken"), 60 },
        { QStringLiteral("autoplay"), true },
        { QStringLiteral("timer"), 0 },
        { QStringLiteral("replayq"), true },
        { QStringLiteral("dyn"), false },
        { QStringLiteral("new"),
            QJsonObject { { QStringLiteral("delays"), QJsonArray { 1, 10 } },
                { QStringLiteral("ints"), QJsonArray { 1, 4, 0 } }, { QStringLiteral("initialFactor"), kStartingEase },
                { QStringLiteral("order"), 1 }, { QStringLiteral("perDay"), 20 }, { QStringLiteral("bury"), false },
                { QStringLiteral("separate"), true } } },
        { QStringLiteral("lapse"),
            QJsonObject { { QStringLiteral("delays"), QJsonArray { 10 } }, { QStringLiteral("mult"), 0 },
                { QStringLiteral("minInt"), 1 }, { QStringLiteral("leechFails"), 8 },
                { QStringLiteral("leechAction"), 1 } } },
        { QStringLiteral("rev"),
            QJsonObject { { QStringLiteral("perDay"), 200 }, { QStringLiteral("ease4"), 1.3 },
                { QStringLiteral("fuzz"), 0.05 }, { QStringLiteral("minSpace"), 1 }, { QStringLiteral("ivlFct"), 1 },
                { QStringLiteral("maxIvl"), 36500 }, { QStringLiteral("bury"), false },
                { QStringLiteral("hardFactor"), 1.2 } } },
    };
    return QJsonObject { { QStringLiteral("1"), options } };
}

// Compact JSON, as the collection's text columns hold it.
QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The collection database, written to `path` (a new file in the run's
// private folder). Throws ExportError with the cause against `target`.
void writeCollection(const ExportedBank &bank, const QString &path, const QString &target, qint64 nowMs,
    ExportControl *control)
{
    // Declared to return void so a call reads like a statement; the throw unwinds through the
    // unique_ptr holders below.
    const auto fail = [&](const QString &cause) -> void { throw ExportError { cannotWriteMessage(target, cause) }; };
    sqlite3 *raw { nullptr };
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the result is checked: SQLite can hand back a handle even when opening fails,
    // and that handle must still be closed.
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    // A null handle means SQLite could not even allocate one, hence the fixed message.
    if (opened != SQLITE_OK)
        fail(raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("out of memory"));
    // SQLite's words, and the system's when it had a say ("disk I/O error
    // (File too large)").
    const auto error = [&] {
        const int code = sqlite3_system_errno(db.get());
        const QString text = QString::fromUtf8(sqlite3_errmsg(db.get()));
        return code != 0 ? QStringLiteral("%1 (%2)").arg(text, systemError(code)) : text;
    };
    const auto exec = [&](const char *sql) {
        if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(error());
    };
    const auto prepare = [&](const char *sql) {
        sqlite3_stmt *st { nullptr };
        if (sqlite3_prepare_v2(db.get(), sql, -1, &st, nullptr) != SQLITE_OK)
            fail(error());
        return Stmt(st);
    };
    const auto bindText = [](sqlite3_stmt *st, int i, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the local UTF-8 buffer may go when the
        // lambda returns.
        sqlite3_bind_text(st, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    // Any step result but SQLITE_DONE aborts the export; reset and cleared bindings let the same
    // statement take the next row.
    const auto run = [&](sqlite3_stmt *st) {
        if (sqlite3_step(st) != SQLITE_DONE)
            fail(error());
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    };

    // A collection is a plain file Anki opens as it is: no journal left
    // beside it, pages of Anki's own size.
    exec("PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE; PRAGMA legacy_file_format = OFF");
    // The file is a draft in the private folder, thrown away on any failure
    // and flushed once it is placed: no journal or syncs while it is made.
    exec("PRAGMA synchronous = OFF");
    // One transaction for every row, committed once at the end.
    exec("BEGIN");
    exec(kSchema);

    // The collection begins on the first day anything in it happened, so
    // that every due day counts forward from it.
    qint64 firstMs = nowMs;
    std::size_t total = 0;
    for (const ExportedSection &s : bank.sections) {
        total += s.questions.size();
        for (const ExportedQuestion &q : s.questions)
            if (q.progress)
                for (const ExportedGrade &g : q.progress->grades)
                    firstMs = std::min(firstMs, g.timeMs);
    }
    // Floor division, so times before the epoch go to the earlier day: firstMs = -1 gives (-1 -
    // 86400000 + 1) / 86400000 = -1, not 0.
    const qint64 crtDay = firstMs >= 0 ? firstMs / kMsPerDay : (firstMs - kMsPerDay + 1) / kMsPerDay;
    const qint64 nowSecs = nowMs / 1000;

    // Decks: the default one (Anki expects it) and one per section, with
    // names kept apart when two sections share a title.
    QJsonObject decks { { QStringLiteral("1"), deck(1, QStringLiteral("Default"), QString(), nowSecs) } };
    std::vector<qint64> deckIds;
    QSet<QString> names;
    for (std::size_t k = 0; k < bank.sections.size(); ++k) {
        const SectionInfo &s = bank.sections[k].info;
        // Section decks are numbered from the current time, so for any positive nowMs they never
        // clash with the default deck's 1.
        const qint64 id = nowMs + qint64(k) + 1;
        QString name = bank.title + QStringLiteral("::") + (s.title.isEmpty() ? s.table : s.title);
        // Names are compared case-folded: a second section titled "verbs" beside "Verbs" gets its
        // table name appended in parentheses.
        if (names.contains(name.toCaseFolded()))
            name += QStringLiteral(" (%1)").arg(s.table);
        names.insert(name.toCaseFolded());
        // The languages, the section and the bank it came from, so that an
        // import of the package gives the same bank back.
        QString description = QStringLiteral("Languages: %1\nTalking Parlova section %2")
                                  .arg(languagePairText(s.language, s.answerLanguage), s.table);
        if (bank.info.described)
            description += QStringLiteral(" of bank %1").arg(bank.info.identity);
        decks.insert(QString::number(id), deck(id, name, description, nowSecs));
        deckIds.push_back(id);
    }
    // With no sections the default deck stands in for the first.
    const qint64 firstDeck = deckIds.empty() ? 1 : deckIds.front();
    // New cards take positions 1..total below, so the next free position is total + 1.
    const QJsonObject conf { { QStringLiteral("nextPos"), qint64(total) + 1 }, { QStringLiteral("estTimes"), true },
        { QStringLiteral("activeDecks"), QJsonArray { firstDeck } }, { QStringLiteral("sortType"), QStringLiteral("noteFld") },
        { QStringLiteral("timeLim"), 0 }, { QStringLiteral("sortBackwards"), false },
        { QStringLiteral("addToCur"), true }, { QStringLiteral("curDeck"), firstDeck },
        { QStringLiteral("newBury"), true }, { QStringLiteral("newSpread"), 0 }, { QStringLiteral("dueCounts"), true },
        { QStringLiteral("curModel"), QString::number(kAnkiNoteTypeId) }, { QStringLiteral("collapseTime"), 1200 } };
    {
        // crt is the first day in seconds; mod and scm both take nowMs through the reused ?2; 11
        // is the schema version.
        Stmt col = prepare("INSERT INTO col VALUES (1, ?1, ?2, ?2, 11, 0, 0, 0, ?3, ?4, ?5, ?6, '{}')");
        sqlite3_bind_int64(col.get(), 1, crtDay * 86400);
        sqlite3_bind_int64(col.get(), 2, nowMs);
        const QByteArray confJson = json(conf);
        const QByteArray models = json({ { QString::number(kAnkiNoteTypeId), noteType(firstDeck, nowSecs) } });
        const QByteArray decksJson = json(decks);
        const QByteArray dconf = json(deckOptions());
        sqlite3_bind_text(col.get(), 3, confJson.constData(), int(confJson.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(col.get(), 4, models.constData(), int(models.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(col.get(), 5, decksJson.constData(), int(decksJson.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(col.get(), 6, dconf.constData(), int(dconf.size()), SQLITE_TRANSIENT);
        run(col.get());
    }

    // Fixed columns: usn -1, no tags, flags 0, empty data.
    Stmt note = prepare("INSERT INTO notes VALUES (?1, ?2, ?3, ?4, -1, '', ?5, ?6, ?7, 0, '')");
    // Fixed columns: template ord 0, usn -1, and left, odue, odid and flags 0.
    Stmt card = prepare("INSERT INTO cards VALUES (?1, ?2, ?3, 0, ?4, -1, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, 0, 0, 0, ?12)");
    Stmt review = prepare("INSERT INTO revlog VALUES (?1, ?2, -1, ?3, ?4, ?5, ?6, 0, ?7)");
    QSet<qint64> reviewIds; // a revlog id is a time in ms, unique in the table
    // Notes and cards are numbered from a time, as Anki numbers its own.
    const qint64 firstNote = nowMs;
    std::size_t n = 0;
    for (std::size_t k = 0; k < bank.sections.size(); ++k) {
        for (const ExportedQuestion &q : bank.sections[k].questions) {
            // Checked on the first question and every 256th after; this stage fills progress up to
            // 0.9, and the max guards against dividing by zero.
            if (control && n % 256 == 0) {
                control->check();
                control->setProgress(0.9 * double(n) / double(std::max<std::size_t>(total, 1)));
            }
            const qint64 id = firstNote + qint64(n);
            const QString question = ankiFieldHtml(q.question);
            const QString stripped = ankiStrippedText(question);
            sqlite3_bind_int64(note.get(), 1, id);
            bindText(note.get(), 2, q.identity);
            sqlite3_bind_int64(note.get(), 3, kAnkiNoteTypeId);
            sqlite3_bind_int64(note.get(), 4, nowSecs);
            // Anki's fields joined by its 0x1F separator, which ankiFieldHtml escapes inside each
            // field.
            bindText(note.get(), 5, question + QChar(0x1F) + ankiFieldHtml(q.answer));
            // sfld holds the question without markup; csum is computed from the same question.
            bindText(note.get(), 6, stripped);
            sqlite3_bind_int64(note.get(), 7, ankiFieldChecksum(question));
            run(note.get());

            sqlite3_bind_int64(card.get(), 1, id);
            sqlite3_bind_int64(card.get(), 2, id);
            sqlite3_bind_int64(card.get(), 3, deckIds[k]);
            sqlite3_bind_int64(card.get(), 4, nowSecs);
            // A question whose progress has no grades is exported as a new card.
            const ExportedProgress *p = q.progress && !q.progress->grades.empty() ? &*q.progress : nullptr;
            if (!p) {
                // A new card, in the bank's order.
                sqlite3_bind_int(card.get(), 5, 0);
                sqlite3_bind_int(card.get(), 6, 0);
                // A new card's due is its position, 1 for the first question of the bank.
                sqlite3_bind_int64(card.get(), 7, qint64(n) + 1);
                for (int i = 8; i <= 11; ++i)
                    sqlite3_bind_int(card.get(), i, 0);
                bindText(card.get(), 12, QString());
            } else {
                // Floor division as for crtDay; due counts days from the collection's start, so a
                // due day of 20010 with crtDay 20000 gives 10.
                const qint64 dueDay = (p->dueMs >= 0 ? p->dueMs / kMsPerDay : (p->dueMs - kMsPerDay + 1) / kMsPerDay);
                sqlite3_bind_int(card.get(), 5, 2);
                sqlite3_bind_int(card.get(), 6, 2);
                sqlite3_bind_int64(card.get(), 7, dueDay - crtDay);
                // A review card needs an interval of at least one day.
                sqlite3_bind_int(card.get(), 8, std::max(p->intervalDays, 1));
                sqlite3_bind_int(card.get(), 9, kStartingEase);
                sqlite3_bind_int(card.get(), 10, p->reps);
                sqlite3_bind_int(card.get(), 11, p->lapses);
                // Four decimals: a stability of 2.123456 is stored as 2.1235.
                const auto rounded = [](double v) { return std::round(v * 10000) / 10000; };
                bindText(card.get(), 12,
                    QString::fromUtf8(json({ { QStringLiteral("s"), rounded(p->stability) },
                        { QStringLiteral("d"), rounded(p->difficulty) },
                        { QStringLiteral("dr"), kDesiredRetention } })));
                int lastInterval = 0;
                for (const ExportedGrade &g : p->grades) {
                    qint64 at = g.timeMs;
                    // Two grades at the same millisecond, or in two questions, become 1000 and
                    // 1001, keeping revlog ids unique.
                    while (reviewIds.contains(at))
                        ++at;
                    reviewIds.insert(at);
                    sqlite3_bind_int64(review.get(), 1, at);
                    sqlite3_bind_int64(review.get(), 2, id);
                    // Ratings outside Anki's ease buttons 1..4 are held at the nearest one.
                    sqlite3_bind_int(review.get(), 3, std::clamp(g.rating, 1, 4));
                    sqlite3_bind_int(review.get(), 4, g.intervalDays);
                    // The interval before this grade: 0 for the first, then the previous grade's.
                    sqlite3_bind_int(review.get(), 5, lastInterval);
                    sqlite3_bind_int(review.get(), 6, g.firstGrade ? 0 : kStartingEase);
                    // 0: learning (the first grade), 1: review.
                    sqlite3_bind_int(review.get(), 7, g.firstGrade ? 0 : 1);
                    run(review.get());
                    lastInterval = g.intervalDays;
                }
            }
            run(card.get());
            ++n;
        }
    }
    // Statements are finalised before commit and close; sqlite3_close refuses with SQLITE_BUSY
    // while any remain.
    note.reset();
    card.reset();
    review.reset();
    exec("COMMIT");
    // Released first so the DbCloser does not close the handle a second time; a failed close fails
    // the export.
    if (sqlite3_close(db.release()) != SQLITE_OK)
        fail(QStringLiteral("the collection could not be closed"));
}

// Copies `from` into a new file beside `target`, flushes it, renames it
// over the target and flushes the folder.
void placeFile(const QString &from, const QString &target, ExportControl *control)
{
    const auto fail = [&](const QString &cause) -> void { throw ExportError { cannotWriteMessage(target, cause) }; };
    const QFileInfo info(target);
    if (!info.absoluteDir().exists())
        fail(QStringLiteral("the folder \"%1\" does not exist").arg(native(info.absolutePath())));
    if (info.isDir())
        fail(QStringLiteral("it is a folder"));
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        fail(source.errorString());
    // A hidden file in the target's own folder, so the rename below stays on one file system,
    // where it replaces the target in one step.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.tmp"));
    if (!temp.open())
        fail(QStringLiteral("cannot create a temporary file beside it (%1)").arg(temp.errorString()));
    // Removes the temporary file if a signal ends the program mid-copy.
    const temporary::RemoveOnSignal guard(temp.fileName());
    QByteArray block;
    // An empty read ends the loop both at end of file and on error; the error is told apart below.
    while (!(block = source.read(kCopyBlock)).isEmpty()) {
        if (control)
            control->check();
        if (temp.write(block) != block.size())
            fail(temp.errorString());
    }
    if (source.error() != QFileDevice::NoError)
        fail(source.errorString());
    // Qt's buffer is written out first so that fsync on the handle covers every byte.
    if (!temp.flush())
        fail(temp.errorString());
    // A package is a file the user keeps: readable as an ordinary new file.
    temp.setPermissions(target.isEmpty() || !info.exists()
            ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                | QFile::ReadOther
            : QFile::permissions(target));
    // The data reaches the disk before the rename, so the target is never replaced by a file whose
    // contents are not yet stored.
    if (::fsync(temp.handle()) != 0)
        fail(QStringLiteral("it could not be flushed to the disk (%1)").arg(systemError(errno)));
    if (control)
        control->check();
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        fail(QStringLiteral("cannot rename the new file into place (%1)").arg(systemError(errno)));
    // After the rename the temporary name no longer exists, so QTemporaryFile must not try to
    // remove it.
    temp.setAutoRemove(false);
    // Flushing the folder stores the rename itself.
    if (!flushToDisk(info.absolutePath()))
        fail(QStringLiteral("the folder could not be flushed to the disk after the new file was renamed into place "
                            "(%1)")
                 .arg(systemError(errno)));
}

} // namespace

QString ankiFieldHtml(const QString &text)
{
    QString html;
    html.reserve(text.size() + text.size() / 8);
    // CRLF becomes LF before the split, so each line break yields one <br>; a lone CR stays as it
    // is.
    const QString normalized = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(u'\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        if (l > 0)
            html += QStringLiteral("<br>");
        const QString &part = lines[l];
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QChar c = part[i];
            switch (c.unicode()) {
            case '&':
                html += QStringLiteral("&amp;");
                break;
            case '<':
                html += QStringLiteral("&lt;");
                break;
            case '>':
                html += QStringLiteral("&gt;");
                break;
            case 0x1F:
                // Anki's separator between fields: a question holding one
                // would split into two fields.
                html += QStringLiteral("&#31;");
                break;
            // Example: "a  b" becomes "a &nbsp;b", the second space of the run being the one
            // replaced.
            case ' ':
                // A browser shows one space of a run, and none at a line's
                // ends; these show as typed.
                if (i == 0 || i + 1 == part.size() || part[i - 1] == u' ')
                    html += QStringLiteral("&nbsp;");
                else
                    html += c;
                break;
            default:
                html += c;
            }
        }
    }
    return html;
}

QString ankiStrippedText(const QString &html)
{
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression style(QStringLiteral("<style.*?>.*?</style>"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression script(QStringLiteral("<script.*?>.*?</script>"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<.*?>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    // Most fields hold neither a tag nor an entity.
    if (!html.contains(u'<') && !html.contains(u'&'))
        return html;
    // Comments, style and script blocks go before other tags, so their contents do not survive as
    // text.
    QString s = html;
    s.remove(comment).remove(style).remove(script).remove(tag);
    QString out;
    qsizetype at = 0;
    // Entities are decoded only after tags are removed, so "&lt;b&gt;" becomes the text "<b>" and
    // stays.
    for (auto it = entity.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString name = m.captured(1);
        char32_t code = 0;
        if (name.startsWith(u'#')) {
            bool ok = false;
            // The pattern guarantees at least one character after '#', so name[1] exists; numbers
            // beyond Unicode's range keep the entity as written.
            code = name[1] == u'x' || name[1] == u'X' ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (!ok || code > 0x10FFFF)
                code = 0;
        } else {
            // Only these six names are decoded; any other named entity is kept as written.
            static const std::pair<const char *, char32_t> named[] = { { "amp", U'&' }, { "lt", U'<' }, { "gt", U'>' },
                { "quot", U'"' }, { "apos", U'\'' }, { "nbsp", U' ' } };
            for (const auto &[n, c] : named)
                if (name == QLatin1String(n))
                    code = c;
        }
        if (code == 0)
            out += m.captured(0);
        else
            out += QString::fromUcs4(&code, 1);
    }
    out += QStringView(s).mid(at);
    return out;
}

qint64 ankiFieldChecksum(const QString &html)
{
    // The first four bytes of the SHA-1 of the stripped text, read big-endian into 0..2^32 - 1, so
    // the result is never negative.
    const QByteArray digest = QCryptographicHash::hash(ankiStrippedText(html).toUtf8(), QCryptographicHash::Sha1);
    return qint64((quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16)
        | (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3])));
}

void writeAnkiPackage(const ExportedBank &bank, const QString &file, qint64 nowMs, ExportControl *control)
{
    const auto fail = [&](const QString &cause) -> void { throw ExportError { cannotWriteMessage(file, cause) }; };
    if (control)
        control->setProgress(0);
    // The private folder for the collection and the zip, both made before anything is placed
    // beside the target.
    temporary::WorkFolder work(QStringLiteral("export"));
    if (!work.isValid())
        fail(QStringLiteral("no private folder for temporary files (%1)").arg(work.errorString()));
    const QString collection = work.filePath(QStringLiteral("collection.anki2"));
    writeCollection(bank, collection, file, nowMs, control);
    if (control) {
        control->check();
        control->setProgress(0.9);
    }

    const QString package = work.filePath(QStringLiteral("package.apkg"));
    // ZIP_EXCL makes opening fail if the package file already exists in the work folder.
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(QFile::encodeName(package).constData(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString cause = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(cause);
    }
    // The media map as an empty JSON object, 2 bytes without a NUL.
    static const char kMedia[] = "{}";
    zip_source_t *db = zip_source_file(zip.get(), QFile::encodeName(collection).constData(), 0, -1);
    const zip_int64_t entry = db ? zip_file_add(zip.get(), "collection.anki2", db, ZIP_FL_ENC_UTF_8) : -1;
    // A source that zip_file_add did not take stays owned here and is freed before the throw.
    if (entry < 0) {
        zip_source_free(db);
        fail(QString::fromUtf8(zip_strerror(zip.get())));
    }
    // Deflate's fastest level: the default took half the export's time;
    // level 1 makes 100,000 questions three times faster (8.0 s to 2.6 s,
    // bench_export) for a package a tenth larger (9.2 MB to 10.0 MB).
    zip_set_file_compression(zip.get(), zip_uint64_t(entry), ZIP_CM_DEFLATE, kDeflateLevel);
    zip_source_t *media = zip_source_buffer(zip.get(), kMedia, 2, 0);
    if (!media || zip_file_add(zip.get(), "media", media, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(media);
        fail(QString::fromUtf8(zip_strerror(zip.get())));
    }
    // zip_close writes the archive; on failure the archive stays open and the ZipCloser discards
    // it.
    if (zip_close(zip.get()) != 0)
        fail(QString::fromUtf8(zip_strerror(zip.get())));
    // zip_close freed the archive, so the holder must not discard it.
    zip.release();
    if (control)
        control->setProgress(0.95);
    // Only the finished package is copied beside the target, so a failure before this leaves any
    // existing file untouched.
    placeFile(package, file, control);
    if (control)
        control->setProgress(1);
}

} // namespace parlova::decks
