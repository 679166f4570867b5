#include "learning/progress_store.h"

#include "learning/sqlite_statement.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cmath>
#include <concepts>

namespace parlova::learning {

namespace {

const char kSchema[] = R"(
CREATE TABLE bank(
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE);
CREATE TABLE card(
  id INTEGER PRIMARY KEY,
  bank INTEGER NOT NULL,
  section TEXT NOT NULL,
  identity TEXT NOT NULL,
  stability REAL NOT NULL,
  difficulty REAL NOT NULL,
  last_review INTEGER NOT NULL,
  interval INTEGER NOT NULL,
  due INTEGER NOT NULL,
  reps INTEGER NOT NULL,
  lapses INTEGER NOT NULL,
  UNIQUE(bank, identity));
CREATE INDEX card_due ON card(bank, due);
CREATE TABLE review(
  id INTEGER PRIMARY KEY,
  bank INTEGER NOT NULL,
  card INTEGER NOT NULL,
  time INTEGER NOT NULL,
  rating INTEGER NOT NULL,
  prior INTEGER NOT NULL,
  stability REAL NOT NULL,
  difficulty REAL NOT NULL,
  interval INTEGER NOT NULL);
CREATE INDEX review_first ON review(bank, time) WHERE prior = 0;
CREATE TABLE day(
  bank INTEGER NOT NULL,
  day INTEGER NOT NULL,
  reviews INTEGER NOT NULL,
  known INTEGER NOT NULL,
  known_recalled INTEGER NOT NULL,
  learning INTEGER NOT NULL,
  learning_recalled INTEGER NOT NULL,
  PRIMARY KEY(bank, day)) WITHOUT ROWID;
)";

// What every query of ours reads; a file whose tables lack a column is refused.
const char *const kProbes[] = {
    "SELECT id, identity FROM bank LIMIT 0",
    "SELECT id, bank, section, identity, stability, difficulty, last_review, interval, due, reps, lapses "
    "FROM card LIMIT 0",
    "SELECT id, bank, card, time, rating, prior, stability, difficulty, interval FROM review LIMIT 0",
    "SELECT bank, day, reviews, known, known_recalled, learning, learning_recalled FROM day LIMIT 0",
};

fsrs::Card readCard(const Statement &s, int first)
{
    fsrs::Card c;
    c.reviewed = true;
    c.stability = s.real(first);
    c.difficulty = s.real(first + 1);
    c.lastReviewMs = s.integer(first + 2);
    c.intervalDays = int(s.integer(first + 3));
    c.dueMs = s.integer(first + 4);
    return c;
}

// Tries at the switch to write-ahead logging, 20 ms apart.
constexpr int kWalAttempts = 100;

QString sqliteMessage(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

QString valueText(sqlite3_value *value)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(value)) : QString();
}

// parlova_identity(bank identity, section, question ID, text hash): what a
// version-1 card's key stands for, as the bank layer derives it.
void derivedIdentitySql(sqlite3_context *context, int, sqlite3_value **args)
{
    const QByteArray identity = bankQuestionIdentity(valueText(args[0]), valueText(args[1]),
        sqlite3_value_int64(args[2]), sqlite3_value_int64(args[3]))
                                    .toUtf8();
    sqlite3_result_text(context, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
}

// parlova_journal_identity(bank identity, text): what a question name read
// from a journal stands for (a version-1 key's derived identity, else the
// name itself).
void journalIdentitySql(sqlite3_context *context, int, sqlite3_value **args)
{
    const QString text = valueText(args[1]);
    const std::optional<LegacyQuestionKey> key = legacyQuestionKey(text);
    const QByteArray identity
        = (key ? bankQuestionIdentity(valueText(args[0]), key->section, key->questionId, key->textHash) : text)
              .toUtf8();
    sqlite3_result_text(context, identity.constData(), int(identity.size()), SQLITE_TRANSIENT);
}

// parlova_journal_section(text): the section a version-1 name holds, else NULL.
void journalSectionSql(sqlite3_context *context, int, sqlite3_value **args)
{
    const std::optional<LegacyQuestionKey> key = legacyQuestionKey(valueText(args[0]));
    if (!key) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray section = key->section.toUtf8();
    sqlite3_result_text(context, section.constData(), int(section.size()), SQLITE_TRANSIENT);
}

struct MigrationFunction {
    const char *name;
    int arguments;
    void (*call)(sqlite3_context *, int, sqlite3_value **);
};
// Registered only while a file is migrated.
const MigrationFunction kMigrationFunctions[] = {
    { "parlova_identity", 4, derivedIdentitySql },
    { "parlova_journal_identity", 2, journalIdentitySql },
    { "parlova_journal_section", 1, journalSectionSql },
};

// Version 1 kept a card under its section, question ID and text hash; from
// version 2 under the question's identity. Version 1 also indexed every
// grade by bank, time, rating and stage; version 2 only first grades (the
// one count a review asks for), which makes a large merge's index a tenth
// of the size. Every card keeps its row number,
// so the grades and day rows stay with it. A card version 1 kept for a
// question name it did not know (read from a newer program's journal) had
// that name as its section and 0 for ID and hash: the name is its identity.
const char kMigrateFrom1[] = R"(
CREATE TABLE card_v2(
  id INTEGER PRIMARY KEY,
  bank INTEGER NOT NULL,
  section TEXT NOT NULL,
  identity TEXT NOT NULL,
  stability REAL NOT NULL,
  difficulty REAL NOT NULL,
  last_review INTEGER NOT NULL,
  interval INTEGER NOT NULL,
  due INTEGER NOT NULL,
  reps INTEGER NOT NULL,
  lapses INTEGER NOT NULL,
  UNIQUE(bank, identity));
INSERT INTO card_v2(id, bank, section, identity, stability, difficulty, last_review, interval, due, reps, lapses)
  SELECT c.id, c.bank,
    CASE WHEN c.question = 0 AND c.hash = 0 AND substr(c.section, 1, 4) <> 'key:' THEN '' ELSE c.section END,
    CASE WHEN c.question = 0 AND c.hash = 0 AND substr(c.section, 1, 4) <> 'key:' THEN c.section
      ELSE parlova_identity(coalesce(b.identity, ''), c.section, c.question, c.hash) END,
    c.stability, c.difficulty, c.last_review, c.interval, c.due, c.reps, c.lapses
  FROM card c LEFT JOIN bank b ON b.id = c.bank ORDER BY c.id;
DROP TABLE card;
ALTER TABLE card_v2 RENAME TO card;
CREATE INDEX card_due ON card(bank, due);
DROP INDEX IF EXISTS review_time;
CREATE INDEX review_first ON review(bank, time) WHERE prior = 0;
)";
// The journals' names of questions (learning/journal_sync.h) likewise,
// with the section a version-1 name holds.
const char kMigrateJournalNames[] = R"(
UPDATE journal_question SET
  identity = parlova_journal_identity(
    coalesce((SELECT identity FROM bank WHERE id = journal_question.bank), ''), identity),
  section = parlova_journal_section(identity)
  WHERE substr(identity, 1, 4) = 'key:';
)";

} // namespace

Stage stageOf(const fsrs::Card &card)
{
    if (!card.reviewed)
        return Stage::New;
    return card.stability >= kKnownStability ? Stage::Known : Stage::Learning;
}

QString progressProblem(const QString &path, const QString &cause)
{
    return QStringLiteral("The progress file \"%1\" cannot be used: %2.").arg(path, cause);
}

QString ProgressStore::defaultPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/talking-parlova/progress.sqlite");
}

std::unique_ptr<ProgressStore> ProgressStore::open(const QString &path)
{
    const auto refuse = [&](const QString &cause) -> void {
        throw AppError(err::CannotOpenStore, progressProblem(path, cause));
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        refuse(QStringLiteral("its folder cannot be made"));
    if (info.exists() && !info.isFile())
        refuse(QStringLiteral("it is not a file"));

    sqlite3 *db { nullptr };
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString cause = db ? sqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        refuse(cause);
    }
    std::unique_ptr<ProgressStore> store(new ProgressStore(db, path));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Nothing in the file runs code of its own, and pages are checked as read.
    sqlite3_exec(db, "PRAGMA trusted_schema = OFF; PRAGMA cell_size_check = ON;", nullptr, nullptr, nullptr);

    const auto pragmaInt = [&](const char *sql) -> std::optional<qint64> {
        Statement s(db, sql);
        if (!s.ok() || s.step() != SQLITE_ROW)
            return std::nullopt;
        return s.integer(0);
    };
    const auto objects = [&]() -> std::optional<qint64> { return pragmaInt("SELECT count(*) FROM sqlite_master"); };

    std::optional<qint64> count = objects();
    if (!count)
        refuse(sqliteMessage(db));
    if (*count == 0) {
        // A new file. Two copies starting at once: the second waits for the
        // first's transaction and then finds the tables made.
        store->exec("BEGIN IMMEDIATE");
        if (objects().value_or(-1) == 0) {
            store->exec(kSchema);
            store->exec(("PRAGMA application_id = " + std::to_string(kProgressApplicationId)).c_str());
            store->exec(("PRAGMA user_version = " + std::to_string(kProgressVersion)).c_str());
        }
        store->exec("COMMIT");
    }
    if (pragmaInt("PRAGMA application_id").value_or(0) != kProgressApplicationId)
        refuse(QStringLiteral("it is not a Talking Parlova progress file"));
    const qint64 version = pragmaInt("PRAGMA user_version").value_or(0);
    if (version > kProgressVersion)
        refuse(QStringLiteral("it was written by a newer version of Talking Parlova"));
    if (pragmaInt("SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger')").value_or(1) != 0)
        refuse(QStringLiteral("it holds views or triggers, which a progress file never has"));
    if (version < kProgressVersion) {
        const QString cause = store->migrate();
        if (!cause.isEmpty())
            refuse(QStringLiteral("it cannot be brought to this version's layout (%1)").arg(cause));
    }
    for (const char *probe : kProbes) {
        Statement s(db, probe);
        if (!s.ok())
            refuse(QStringLiteral("its tables are not as expected (%1)").arg(s.error()));
    }
    // Two copies opening a new file at once can both ask for the switch;
    // SQLite then turns one away at once (waiting would deadlock) rather
    // than through the busy timeout, so that one asks again.
    for (int attempt = 1;; ++attempt) {
        Statement wal(db, "PRAGMA journal_mode = WAL");
        if (wal.ok() && wal.step() == SQLITE_ROW && wal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
            break;
        if (attempt == kWalAttempts)
            refuse(QStringLiteral("it cannot be switched to write-ahead logging (%1)").arg(sqliteMessage(db)));
        QThread::msleep(20);
    }
    // Committed grades survive a killed program; only a power cut can take
    // the last few back, never the file's soundness.
    store->exec("PRAGMA synchronous = NORMAL");
    // A large bank's cards and the statistics' index ranges stay in memory
    // between one use and the next: 32 MB of page cache.
    store->exec("PRAGMA cache_size = -32000");
    return store;
}

ProgressStore::ProgressStore(sqlite3 *db, QString path)
    : db_(db)
    , path_(std::move(path))
{
}

ProgressStore::~ProgressStore() { sqlite3_close_v2(db_); }

void ProgressStore::fail(const QString &cause) const
{
    // No room for the file is told apart (a full disk, a quota reached, a
    // file as large as it may grow): the review goes on without it (see
    // ReviewSession::grade).
    const int code = sqlite3_extended_errcode(db_) & 0xFF;
    const int system = sqlite3_system_errno(db_);
    const bool full = code == SQLITE_FULL
        || (code == SQLITE_IOERR && (system == ENOSPC || system == EDQUOT || system == EFBIG));
    throw AppError(full ? err::DiskFull : err::CannotOpenStore, progressProblem(path_, cause));
}

void ProgressStore::exec(const char *sql)
{
    char *message { nullptr };
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString cause = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        try {
            fail(cause);
        } catch (...) {
            // Rolled back after the failure is told apart, which reads its code.
            if (sqlite3_get_autocommit(db_) == 0)
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

void ProgressStore::forgetFunctions()
{
    for (const MigrationFunction &f : kMigrationFunctions)
        sqlite3_create_function(db_, f.name, f.arguments, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
}

QString ProgressStore::migrate()
{
    // One transaction: a failure anywhere leaves the file as it was.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteMessage(db_);
    const auto failed = [this] {
        const QString cause = sqliteMessage(db_);
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        forgetFunctions();
        return cause;
    };
    // Another copy of the program may have done it while this one waited.
    // (Every statement is finished before the tables change: SQLite will
    // not drop a table a statement still reads.)
    const qint64 version = [&]() -> qint64 {
        Statement s(db_, "PRAGMA user_version");
        return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : -1;
    }();
    if (version < 0)
        return failed();
    if (version >= kProgressVersion) {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        return {};
    }
    const bool journaled = [&] {
        Statement probe(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'journal_question'");
        return probe.ok() && probe.step() == SQLITE_ROW;
    }();
    for (const MigrationFunction &f : kMigrationFunctions)
        if (sqlite3_create_function(
                db_, f.name, f.arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f.call, nullptr, nullptr)
            != SQLITE_OK)
            return failed();
    if (sqlite3_exec(db_, kMigrateFrom1, nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    if (journaled) {
        bool hasSection = false;
        {
            Statement info(db_, "PRAGMA table_info(journal_question)");
            while (info.ok() && info.step() == SQLITE_ROW)
                hasSection = hasSection || info.text(1) == QLatin1String("section");
        }
        if (!hasSection
            && sqlite3_exec(db_, "ALTER TABLE journal_question ADD COLUMN section TEXT", nullptr, nullptr, nullptr)
                != SQLITE_OK)
            return failed();
        if (sqlite3_exec(db_, kMigrateJournalNames, nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed();
    }
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kProgressVersion);
    if (sqlite3_exec(db_, setVersion.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    forgetFunctions();
    return {};
}

void ProgressStore::moveQuestions(qint64 bank, const std::vector<std::pair<QString, QString>> &moves)
{
    if (moves.empty())
        return;
    exec("BEGIN IMMEDIATE");
    try {
        Statement move(db_, "UPDATE card SET section = ? WHERE bank = ? AND identity = ?");
        if (!move.ok())
            fail(move.error());
        for (const auto &[identity, section] : moves) {
            move.reset().bind(1, section).bind(2, bank).bind(3, identity);
            if (move.step() != SQLITE_DONE)
                fail(move.error());
        }
        exec("COMMIT");
    } catch (...) {
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<qint64> ProgressStore::findBank(const QString &identity) const
{
    Statement s(db_, "SELECT id FROM bank WHERE identity = ?");
    if (!s.ok())
        fail(s.error());
    s.bind(1, identity);
    const int rc = s.step();
    if (rc == SQLITE_ROW)
        return s.integer(0);
    if (rc != SQLITE_DONE)
        fail(s.error());
    return std::nullopt;
}

bool ProgressStore::hasIdentityLike(const QString &prefix) const
{
    Statement s(db_, "SELECT 1 FROM bank WHERE substr(identity, 1, length(?1)) = ?1 LIMIT 1");
    if (!s.ok())
        fail(s.error());
    s.bind(1, prefix);
    const int rc = s.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(s.error());
    return rc == SQLITE_ROW;
}

bool ProgressStore::adoptIdentity(
    const QString &from, const QString &to, const std::vector<std::pair<QString, QString>> &renames)
{
    exec("BEGIN IMMEDIATE");
    try {
        const std::optional<qint64> old = findBank(from);
        const std::optional<qint64> taken = findBank(to);
        bool moved = false;
        if (old && taken) {
            Statement used(db_,
                "SELECT EXISTS(SELECT 1 FROM card WHERE bank = ?1) OR EXISTS(SELECT 1 FROM review WHERE bank = ?1) "
                "OR EXISTS(SELECT 1 FROM day WHERE bank = ?1)");
            if (!used.ok() || (used.bind(1, *taken), used.step()) != SQLITE_ROW)
                fail(used.error());
            if (used.integer(0) == 0) {
                Statement drop(db_, "DELETE FROM bank WHERE id = ?");
                if (!drop.ok() || (drop.bind(1, *taken), drop.step()) != SQLITE_DONE)
                    fail(drop.error());
            }
        }
        if (old && (!taken || !findBank(to))) {
            // The rows keep their bank number; only the name it stands for changes.
            Statement rename(db_, "UPDATE bank SET identity = ? WHERE id = ?");
            if (!rename.ok() || (rename.bind(1, to).bind(2, *old), rename.step()) != SQLITE_DONE)
                fail(rename.error());
            Statement card(db_, "UPDATE card SET identity = ? WHERE bank = ? AND identity = ?");
            if (!card.ok())
                fail(card.error());
            for (const auto &[before, after] : renames) {
                card.reset().bind(1, after).bind(2, *old).bind(3, before);
                if (card.step() != SQLITE_DONE)
                    fail(card.error());
            }
            moved = true;
        }
        exec("COMMIT");
        return moved;
    } catch (...) {
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

qint64 ProgressStore::bankNumber(const QString &identity)
{
    if (const auto found = findBank(identity))
        return *found;
    Statement s(db_, "INSERT OR IGNORE INTO bank(identity) VALUES(?)");
    if (!s.ok())
        fail(s.error());
    s.bind(1, identity);
    if (s.step() != SQLITE_DONE)
        fail(s.error());
    if (const auto found = findBank(identity))
        return *found;
    fail(QStringLiteral("the bank's row cannot be made"));
}

std::vector<StoredCard> ProgressStore::cards(qint64 bank, const QString &section) const
{
    Statement s(db_,
        // All of a bank's cards: one pass over the table ("+bank" keeps SQLite
        // from walking an index and jumping about the table for each row).
        section.isEmpty() ? "SELECT section, identity, stability, difficulty, last_review, interval, due "
                            "FROM card WHERE +bank = ?"
                          : "SELECT section, identity, stability, difficulty, last_review, interval, due "
                            "FROM card WHERE bank = ? AND section = ?");
    if (!s.ok())
        fail(s.error());
    s.bind(1, bank);
    if (!section.isEmpty())
        s.bind(2, section);
    std::vector<StoredCard> out;
    // A bank has a few sections and many cards: the cards share their
    // section's string rather than each making its own.
    std::vector<std::pair<QByteArray, QString>> sections;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const QByteArrayView bytes = s.bytes(0);
        auto known
            = std::find_if(sections.begin(), sections.end(), [&](const auto &p) { return p.first == bytes; });
        if (known == sections.end()) {
            sections.emplace_back(bytes.toByteArray(), QString::fromUtf8(bytes));
            known = sections.end() - 1;
        }
        out.push_back({ { known->second, s.text(1) }, readCard(s, 2) });
    }
    if (rc != SQLITE_DONE)
        fail(s.error());
    return out;
}

void ProgressStore::visitDue(qint64 bank, const QString &section, qint64 nowMs,
    const std::function<bool(const StoredCard &)> &visit) const
{
    Statement s(db_,
        "SELECT identity, stability, difficulty, last_review, interval, due "
        "FROM card INDEXED BY card_due WHERE bank = ? AND due <= ? AND section = ? ORDER BY due");
    if (!s.ok())
        fail(s.error());
    s.bind(1, bank).bind(2, nowMs).bind(3, section);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        if (!visit({ { section, s.text(0) }, readCard(s, 1) }))
            return;
    if (rc != SQLITE_DONE)
        fail(s.error());
}

fsrs::Card ProgressStore::card(qint64 bank, const QuestionKey &key) const
{
    Statement s(db_,
        "SELECT stability, difficulty, last_review, interval, due FROM card WHERE bank = ? AND identity = ?");
    if (!s.ok())
        fail(s.error());
    s.bind(1, bank).bind(2, key.identity);
    const int rc = s.step();
    if (rc == SQLITE_ROW)
        return readCard(s, 0);
    if (rc != SQLITE_DONE)
        fail(s.error());
    return {};
}

int fuzzThousandths(double draw)
{
    // A draw already in thousandths (k / 1000.0) gives k back, whichever
    // way its last bit was rounded.
    return std::clamp(int(std::floor(draw * 1000.0 + 1e-6)), 0, 999);
}

QString ProgressStore::bankIdentityOf(qint64 bank) const
{
    Statement s(db_, "SELECT identity FROM bank WHERE id = ?");
    if (!s.ok())
        fail(s.error());
    s.bind(1, bank);
    const int rc = s.step();
    if (rc == SQLITE_ROW)
        return s.text(0);
    if (rc != SQLITE_DONE)
        fail(s.error());
    return {};
}

fsrs::Card ProgressStore::grade(qint64 bank, const QuestionKey &key, fsrs::Rating rating, qint64 nowMs,
    const fsrs::Scheduler &scheduler, const std::function<double()> &random)
{
    // One draw, in thousandths: what the journal keeps is what was used.
    const int fuzz = random ? fuzzThousandths(random()) : -1;
    std::function<double()> draw;
    if (fuzz >= 0)
        draw = [fuzz] { return fuzz / 1000.0; };
    std::optional<GradeOrigin> origin;
    if (gradeLog_)
        origin = gradeLog_->record(bankIdentityOf(bank), key, nowMs, rating, fuzz);
    exec("BEGIN IMMEDIATE");
    try {
        Statement find(db_,
            "SELECT id, stability, difficulty, last_review, interval, due, section FROM card "
            "WHERE bank = ? AND identity = ?");
        if (!find.ok())
            fail(find.error());
        find.bind(1, bank).bind(2, key.identity);
        qint64 cardId = 0;
        fsrs::Card before;
        const int rc = find.step();
        bool moved = false;
        if (rc == SQLITE_ROW) {
            cardId = find.integer(0);
            before = readCard(find, 1);
            // Graded where it is now: a move the card was not told of (another
            // program's edit) is caught up with here.
            moved = !key.section.isEmpty() && find.text(6) != key.section;
        } else if (rc != SQLITE_DONE) {
            fail(find.error());
        }
        fsrs::Card after = scheduler.review(before, rating, nowMs, draw);
        const qint64 lapse = rating == fsrs::Rating::Again && before.reviewed ? 1 : 0;
        if (cardId == 0) {
            Statement insert(db_,
                "INSERT INTO card(bank, section, identity, stability, difficulty, last_review, interval, "
                "due, reps, lapses) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 1, 0)");
            if (!insert.ok())
                fail(insert.error());
            insert.bind(1, bank).bind(2, key.section).bind(3, key.identity);
            insert.bind(4, after.stability).bind(5, after.difficulty).bind(6, after.lastReviewMs);
            insert.bind(7, qint64(after.intervalDays)).bind(8, after.dueMs);
            if (insert.step() != SQLITE_DONE)
                fail(insert.error());
            cardId = sqlite3_last_insert_rowid(db_);
        } else {
            Statement update(db_,
                "UPDATE card SET stability = ?, difficulty = ?, last_review = ?, interval = ?, due = ?, "
                "reps = reps + 1, lapses = lapses + ? WHERE id = ?");
            if (!update.ok())
                fail(update.error());
            update.bind(1, after.stability).bind(2, after.difficulty).bind(3, after.lastReviewMs);
            update.bind(4, qint64(after.intervalDays)).bind(5, after.dueMs).bind(6, lapse).bind(7, cardId);
            if (update.step() != SQLITE_DONE)
                fail(update.error());
            if (moved) {
                Statement place(db_, "UPDATE card SET section = ? WHERE id = ?");
                if (!place.ok() || (place.bind(1, key.section).bind(2, cardId), place.step()) != SQLITE_DONE)
                    fail(place.error());
            }
        }
        Statement log(db_,
            "INSERT INTO review(bank, card, time, rating, prior, stability, difficulty, interval) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        if (!log.ok())
            fail(log.error());
        log.bind(1, bank).bind(2, cardId).bind(3, nowMs).bind(4, qint64(rating));
        log.bind(5, qint64(stageOf(before))).bind(6, after.stability).bind(7, after.difficulty);
        log.bind(8, qint64(after.intervalDays));
        if (log.step() != SQLITE_DONE)
            fail(log.error());
        const qint64 reviewId = sqlite3_last_insert_rowid(db_);
        // The day's totals, so the statistics read 30 rows rather than every
        // grade: the learner's day, as the scheduler counts days.
        const qint64 day = scheduler.days().dayOf(nowMs);
        Statement open(db_, "INSERT OR IGNORE INTO day VALUES(?, ?, 0, 0, 0, 0, 0)");
        if (!open.ok() || (open.bind(1, bank).bind(2, day), open.step()) != SQLITE_DONE)
            fail(open.error());
        Statement count(db_,
            "UPDATE day SET reviews = reviews + 1, known = known + ?, known_recalled = known_recalled + ?, "
            "learning = learning + ?, learning_recalled = learning_recalled + ? WHERE bank = ? AND day = ?");
        if (!count.ok())
            fail(count.error());
        const Stage stage = stageOf(before);
        const qint64 recalled = rating == fsrs::Rating::Again ? 0 : 1;
        count.bind(1, qint64(stage == Stage::Known)).bind(2, stage == Stage::Known ? recalled : 0);
        count.bind(3, qint64(stage == Stage::Learning)).bind(4, stage == Stage::Learning ? recalled : 0);
        count.bind(5, bank).bind(6, day);
        if (count.step() != SQLITE_DONE)
            fail(count.error());
        if (gradeLog_) {
            const bool early = before.reviewed && nowMs < before.lastReviewMs;
            gradeLog_->kept(reviewId, cardId, origin, fuzz, early);
            if (early)
                after = card(bank, key);
        }
        exec("COMMIT");
        return after;
    } catch (...) {
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<qint64> ProgressStore::nextDueAfter(qint64 bank, qint64 afterMs, const QString &section) const
{
    Statement s(db_,
        section.isEmpty() ? "SELECT due FROM card WHERE bank = ? AND due > ? ORDER BY due LIMIT 1"
                          : "SELECT due FROM card WHERE bank = ? AND due > ? AND section = ? ORDER BY due LIMIT 1");
    if (!s.ok())
        fail(s.error());
    s.bind(1, bank).bind(2, afterMs);
    if (!section.isEmpty())
        s.bind(3, section);
    const int rc = s.step();
    if (rc == SQLITE_ROW)
        return s.integer(0);
    if (rc != SQLITE_DONE)
        fail(s.error());
    return std::nullopt;
}

qint64 ProgressStore::reviewCount(qint64 bank, qint64 sinceMs) const
{
    return countSince("SELECT count(*) FROM review WHERE bank = ? AND time >= ?", bank, sinceMs);
}

qint64 ProgressStore::firstGradeCount(qint64 bank, qint64 sinceMs) const
{
    return countSince("SELECT count(*) FROM review WHERE bank = ? AND time >= ? AND prior = 0", bank, sinceMs);
}

qint64 ProgressStore::countSince(const char *sql, qint64 bank, qint64 sinceMs) const
{
    Statement s(db_, sql);
    if (!s.ok())
        fail(s.error());
    s.bind(1, bank).bind(2, sinceMs);
    if (s.step() != SQLITE_ROW)
        fail(s.error());
    return s.integer(0);
}

void ProgressStore::forget(qint64 bank)
{
    exec("BEGIN IMMEDIATE");
    for (const char *sql :
        { "DELETE FROM review WHERE bank = ?", "DELETE FROM card WHERE bank = ?", "DELETE FROM day WHERE bank = ?" }) {
        Statement s(db_, sql);
        if (!s.ok() || (s.bind(1, bank), s.step()) != SQLITE_DONE) {
            const QString cause = s.error();
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            fail(cause);
        }
    }
    exec("COMMIT");
}

} // namespace parlova::learning
