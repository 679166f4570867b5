/*
 * Brings a SQLite progress file into step with a folder of journals, and writes this device's
 * grades out to its own journal. JournalSync::merge reads each journal file from the point saved
 * in journal_file, turns the file's own bank and question numbers into progress-file ids through
 * journal_name, and gathers the grades as Incoming. Engine::replay then works out each touched
 * card again from all its grades in the order (time, device rank, seq), and rewrites the card,
 * review and day rows. A second phase finds review rows that no journal holds, appends them to
 * this device's journal and stamps them with their new device and seq. Forget records become cuts
 * in journal_forget, which drop every grade ordered at or before them; Engine keeps device, name
 * and statement caches between calls, and its writing methods run between begin() and commit(),
 * with rollback() on any exception.
 */
#include "learning/journal_sync.h"

#include "learning/journal_file.h"
#include "learning/journal_writer.h"
#include "learning/sqlite_statement.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <climits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace parlova::learning {

namespace {

// What a grade's review row needs besides what the progress file always had.
const char *const kReviewColumns[][2] = {
    { "device", "ALTER TABLE review ADD COLUMN device INTEGER" },
    { "seq", "ALTER TABLE review ADD COLUMN seq INTEGER" },
    { "fuzz", "ALTER TABLE review ADD COLUMN fuzz INTEGER" },
};

// Journal bookkeeping beside the card, review and day tables. journal_device gives each device
// identity a small id. journal_question gives each (bank, identity) one id, with the section a
// card made from it is filed in. journal_file keeps the read point (read_end, tail) of each file
// name, and journal_name maps each file's own numbers (kind 0 bank, 1 question) to progress-file
// ids. journal_forget holds every cut, and journal_setting the folder. The partial index
// review_unjournaled serves the searches for rows whose device is NULL.
const char kJournalSchema[] = R"(
CREATE INDEX IF NOT EXISTS review_card ON review(card, time);
CREATE INDEX IF NOT EXISTS review_unjournaled ON review(card) WHERE device IS NULL;
CREATE TABLE IF NOT EXISTS journal_device(
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS journal_question(
  id INTEGER PRIMARY KEY,
  bank INTEGER NOT NULL,
  identity TEXT NOT NULL,
  section TEXT,
  UNIQUE(bank, identity));
CREATE TABLE IF NOT EXISTS journal_file(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  device INTEGER NOT NULL,
  read_end INTEGER NOT NULL,
  tail INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS journal_name(
  file INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  n INTEGER NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY(file, kind, n)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS journal_forget(
  bank INTEGER NOT NULL,
  time INTEGER NOT NULL,
  device INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY(bank, time, device, seq)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS journal_setting(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
)";

// journal_name kinds.
constexpr int kBankName = 0;
constexpr int kQuestionName = 1;

// 15 × 60 × 1000 = 900 000 ms. DayCache only ever asks dayOf() about multiples of this, and 96 of
// them make 24 hours.
constexpr qint64 kQuarterHourMs = 15 * 60 * 1000;

// The learner's day of a time (the scheduler's days: local, beginning at the
// rollover hour), through the spans of the days met so far. Every time zone's
// offset, every change of it and every day's start fall on a quarter hour, so
// a day's span is found with a few calls of dayOf() at quarter hours, not one
// call for every grade.
class DayCache {
public:
    // Holds a reference to days, so that Days object must outlive the cache. The cache starts with
    // no spans, and last_ starts as the empty span [0, 0), which no time falls in.
    explicit DayCache(const fsrs::Days &days)
        : days_(days)
    {
    }

    // Answers from the last span hit, then from the stored spans. Only for a time outside all of
    // them does it find a new span, by two bisections of up to two days each, about eight dayOf()
    // calls per side (192 quarters halved down to one).
    qint64 operator()(qint64 ms)
    {
        if (ms >= last_.start && ms < last_.end)
            return last_.day;
        // The last span starting at or before ms.
        auto it = std::upper_bound(
            spans_.begin(), spans_.end(), ms, [](qint64 t, const Span &span) { return t < span.start; });
        // upper_bound gives the first span starting after ms, so the one before it is the only one
        // that can hold ms. ms must also fall before that span's end, because stored spans need
        // not touch.
        if (it != spans_.begin() && ms < (it - 1)->end) {
            last_ = *(it - 1);
            return last_.day;
        }
        const qint64 quarter = floorQuarter(ms);
        const qint64 day = days_.dayOf(quarter);
        // The first quarter of the day at or before `quarter`, and the first
        // of the next day after it, each within two days.
        qint64 low = quarter - 2 * 96 * kQuarterHourMs, high = quarter;
        // Bisects with dayOf(high) == day and dayOf(low) some other day, which holds while a day
        // is shorter than two days, and ends with high at the day's first quarter. For example,
        // with days beginning at 04:00 and ms at 10:07, quarter is 10:00 and high ends at 04:00.
        while (high - low > kQuarterHourMs) {
            // mid stays on a quarter hour strictly between low and high: for a gap of 5 quarters
            // it is low plus 2 quarters, and for 192 quarters it is low plus 96.
            const qint64 mid = low + (high - low) / kQuarterHourMs / 2 * kQuarterHourMs;
            (days_.dayOf(mid) == day ? high : low) = mid;
        }
        // The first quarter of the day is the span's start, whatever the exact instant of ms.
        const qint64 start = high;
        // The second bisection keeps dayOf(low) == day and dayOf(high) a later day, so high ends
        // at the next day's first quarter: 04:00 tomorrow in the example above.
        low = quarter;
        high = quarter + 2 * 96 * kQuarterHourMs;
        while (high - low > kQuarterHourMs) {
            const qint64 mid = low + (high - low) / kQuarterHourMs / 2 * kQuarterHourMs;
            (days_.dayOf(mid) == day ? low : high) = mid;
        }
        // The span is half-open, [start, high), so the next day's first instant falls in the next
        // span.
        last_ = { start, high, day };
        // it is the upper bound of ms, and the new span starts at or before ms, so inserting there
        // keeps spans_ sorted by start for later upper_bound calls.
        spans_.insert(it, last_);
        return day;
    }

private:
    // Rounds toward minus infinity, which integer division alone does not do for times before
    // 1970. -1 ms gives (-1 - 900000 + 1) / 900000 = -1 quarter, that is -900 000 ms, while 1 000
    // 000 ms gives 900 000.
    static qint64 floorQuarter(qint64 ms)
    {
        const qint64 q = ms >= 0 ? ms / kQuarterHourMs : (ms - kQuarterHourMs + 1) / kQuarterHourMs;
        return q * kQuarterHourMs;
    }
    struct Span {
        qint64 start { 0 }, end { 0 }, day { 0 };
    };
    const fsrs::Days &days_;
    // Grows by one span for each new day met and is never trimmed.
    std::vector<Span> spans_; // by start, apart
    Span last_;
};

// Changes to one (bank, day) row of the day table. reviews counts grades; known and learning count
// those whose card was in that stage before the grade; the two Recalled fields count those of them
// not rated Again.
struct DayCounts {
    qint64 reviews { 0 }, known { 0 }, knownRecalled { 0 }, learning { 0 }, learningRecalled { 0 };
};

// A grade on its way in from a journal.
struct Incoming {
    qint64 question; // journal_question id
    qint64 time;
    qint64 device; // journal_device id
    // The device's own record number from its journal; together with device it names one grade on
    // every machine.
    quint64 seq;
    int rating;
    int fuzz;
};

// Where a "forget" record cuts: grades ordered at or before it are left out.
struct Cut {
    // LLONG_MIN with rank 0 lies below any real cut, so a fresh entry in cuts_ is raised by the
    // first cut that loadCuts reads for its bank.
    qint64 time { LLONG_MIN };
    int rank { 0 };
    quint64 seq { 0 };
};

// One grade of a card while it is worked out again.
struct Entry {
    qint64 time { 0 };
    int rank { 0 };
    // For a row not in any journal, loadEntries sets this to LLONG_MAX plus the row id, so the row
    // sorts after this device's numbered grades.
    quint64 seq { 0 };
    qint64 device { 0 }; // 0: not in any journal yet
    int rating { 0 };
    int fuzz { -1 }; // -1 none; -2 not known (graded before grades kept their draw)
    qint64 reviewId { 0 }; // 0: a new row
    // The row as it was.
    bool hadRow { false };
    // Set once an incoming grade claims this unjournaled row, so a second incoming grade with the
    // same time and rating cannot claim it as well.
    bool adopted { false };
    // oldPrior to oldFuzz hold the row as stored. replay compares them with the new results to
    // skip unchanged rows, and uses oldPrior to take the grade out of the day counts it was added
    // to.
    int oldPrior { 0 };
    double oldStability { 0 }, oldDifficulty { 0 };
    int oldInterval { 0 };
    qint64 oldDevice { 0 };
    quint64 oldSeq { 0 };
    int oldFuzz { -2 };
    // Set by a forget cut: the grade takes no part in the card, and its row, if it has one, is
    // deleted.
    bool dropped { false };
    // The order in which a card's grades are replayed: time, then device rank (the same on every
    // machine), then seq. reviewId only separates this file's own rows, so new entries (reviewId
    // 0) come before stored rows with the same first three fields.
    auto order() const { return std::tuple(time, rank, seq, reviewId); }
};

// A card to work out again, with the grades coming in for it.
struct Unit {
    qint64 bank { 0 };
    // A card is found by bank and identity only; the section here is where a card made now is
    // filed.
    QuestionKey key;
    qint64 card { 0 }; // 0: none yet
    // This question's grades from the files just read, sorted, possibly with repeats, which replay
    // counts as duplicates.
    std::vector<Incoming> incoming;
};

// What a journal file holds, as read this time.
class FileRecords final : public journal::RecordVisitor {
public:
    // n is the file's number for the question, and bank is the file's number for its bank; takeIn
    // maps both to progress-file ids.
    struct Question {
        std::uint32_t n, bank;
        std::string identity, section;
    };
    std::vector<std::pair<std::uint32_t, std::string>> banks;
    std::vector<Question> questions;
    std::vector<journal::GradeRecord> grades;
    std::vector<journal::ForgetRecord> forgets;

    void bank(std::uint32_t n, std::string_view identity) override
    {
        banks.emplace_back(n, std::string(identity));
    }
    void question(std::uint32_t n, std::uint32_t bank, std::string_view identity, std::string_view section) override
    {
        questions.push_back({ n, bank, std::string(identity), std::string(section) });
    }
    void grade(const journal::GradeRecord &r) override { grades.push_back(r); }
    void forget(const journal::ForgetRecord &r) override { forgets.push_back(r); }
    // The reader starts the file again, so what was gathered refers to numbers that no longer
    // hold. Everything is dropped, and takeIn receives only the second pass.
    void startOver() override
    {
        banks.clear();
        questions.clear();
        grades.clear();
        forgets.clear();
    }
};

// Words for a file status that mergeOnce reports as a problem: fixed text for a file that is not a
// journal, the reader's own error for a failed read, and an empty string for any other status.
QString statusText(journal::FileStatus status, const std::string &error)
{
    switch (status) {
    case journal::FileStatus::NotAJournal:
        return QStringLiteral("it is not a Talking Parlova progress journal");
    case journal::FileStatus::Failed:
        return QString::fromLocal8Bit(error.c_str());
    default:
        return {};
    }
}

} // namespace

// Brings an older progress file to the journal layout inside one IMMEDIATE transaction and adds
// only what is missing, so running it again changes nothing. On any failure, run rolls back and
// throws AppError with the store's path and SQLite's message.
void prepareJournalTables(ProgressStore &store)
{
    sqlite3 *db = store.handle();
    const auto run = [&](const char *sql) {
        char *message { nullptr };
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // sqlite3_exec's own message is used when it gave one, sqlite3_errmsg otherwise. It is
            // freed before the throw.
            const QString cause = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
            // Rolls back only when a transaction is open, that is, after BEGIN IMMEDIATE has
            // succeeded.
            if (sqlite3_get_autocommit(db) == 0)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw AppError(err::CannotOpenStore, progressProblem(store.path(), cause));
        }
    };
    run("BEGIN IMMEDIATE");
    std::unordered_set<std::string> columns;
    {
        Statement info(db, "PRAGMA table_info(review)");
        while (info.ok() && info.step() == SQLITE_ROW)
            columns.insert(info.text(1).toStdString());
    }
    // Each missing column is added on its own, so a file that already has some of them gets only
    // the others. Rows already there keep NULL device, seq and fuzz, which the rest of this code
    // reads as not journaled and draw not known.
    for (const auto &[name, alter] : kReviewColumns)
        if (!columns.count(name))
            run(alter);
    // CREATE ... IF NOT EXISTS leaves an existing journal_question as it was, which is why its
    // section column is checked for separately below.
    run(kJournalSchema);
    {
        // Where a journal's question was graded, kept from version 2 on.
        bool hasSection = false;
        Statement info(db, "PRAGMA table_info(journal_question)");
        while (info.ok() && info.step() == SQLITE_ROW)
            hasSection = hasSection || info.text(1) == QLatin1String("section");
        if (!hasSection)
            run("ALTER TABLE journal_question ADD COLUMN section TEXT");
    }
    run("COMMIT");
}

// Prints every card, grade and day row as one line of text, naming banks, cards and devices by
// identity rather than row id. The lines are sorted, so two progress files holding the same state
// give the same lines whatever their row order.
QStringList describeProgress(ProgressStore &store)
{
    sqlite3 *db = store.handle();
    // Preparing a statement that names device, seq and fuzz fails on a review table without them.
    // An older file is then printed with "-" in those places instead of failing.
    const bool journaled = [&] {
        Statement probe(db, "SELECT device, seq, fuzz FROM review LIMIT 0");
        return probe.ok();
    }();
    QStringList lines;
    // 17 significant digits write a double so that it reads back as the same value, so a
    // difference in the last bit still shows.
    const auto number = [](double v) { return QString::number(v, 'g', 17); };
    {
        Statement s(db,
            "SELECT b.identity, c.identity, c.stability, c.difficulty, c.last_review, c.interval, c.due, c.reps, "
            "c.lapses FROM card c JOIN bank b ON b.id = c.bank");
        while (s.ok() && s.step() == SQLITE_ROW)
            lines << QStringLiteral("card %1 %2 S=%3 D=%4 last=%5 interval=%6 due=%7 reps=%8 lapses=%9")
                         .arg(s.text(0), s.text(1), number(s.real(2)), number(s.real(3)),
                             QString::number(s.integer(4)), QString::number(s.integer(5)),
                             QString::number(s.integer(6)), QString::number(s.integer(7)),
                             QString::number(s.integer(8)));
    }
    {
        // The two zero columns keep the grade columns at the same positions as in the card query:
        // time 4, rating 5, prior 6 and so on.
        Statement s(db,
            journaled
                ? "SELECT b.identity, c.identity, 0, 0, r.time, r.rating, r.prior, r.stability, "
                  "r.difficulty, r.interval, d.identity, r.seq, r.fuzz FROM review r JOIN card c ON c.id = "
                  "r.card "
                  "JOIN bank b ON b.id = r.bank LEFT JOIN journal_device d ON d.id = r.device"
                : "SELECT b.identity, c.identity, 0, 0, r.time, r.rating, r.prior, r.stability, "
                  "r.difficulty, r.interval, NULL, NULL, NULL FROM review r JOIN card c ON c.id = r.card "
                  "JOIN bank b ON b.id = r.bank");
        // The first arg call fills %1 to %9; the second fills %10 and %11 with seq and fuzz, or
        // "-" when NULL.
        while (s.ok() && s.step() == SQLITE_ROW)
            lines << QStringLiteral(
                "grade %1 %2 time=%3 rating=%4 prior=%5 S=%6 D=%7 interval=%8 device=%9 seq=%10 fuzz=%11")
                         .arg(s.text(0), s.text(1), QString::number(s.integer(4)), QString::number(s.integer(5)),
                             QString::number(s.integer(6)), number(s.real(7)), number(s.real(8)),
                             QString::number(s.integer(9)), s.isNull(10) ? QStringLiteral("-") : s.text(10))
                         .arg(s.isNull(11) ? QStringLiteral("-") : QString::number(s.integer(11)),
                             s.isNull(12) ? QStringLiteral("-") : QString::number(s.integer(12)));
    }
    {
        Statement s(db,
            "SELECT b.identity, d.day, d.reviews, d.known, d.known_recalled, d.learning, d.learning_recalled "
            "FROM day d JOIN bank b ON b.id = d.bank");
        while (s.ok() && s.step() == SQLITE_ROW)
            lines << QStringLiteral("day %1 %2 reviews=%3 known=%4/%5 learning=%6/%7")
                         .arg(s.text(0), QString::number(s.integer(1)), QString::number(s.integer(2)),
                             QString::number(s.integer(3)), QString::number(s.integer(4)),
                             QString::number(s.integer(5)), QString::number(s.integer(6)));
    }
    // Sorting puts card, day and grade lines into groups, and makes the order independent of the
    // tables' row order.
    lines.sort();
    return lines;
}

namespace {

// Thrown where a merge looks at its cancel flag and finds it raised.
struct MergeCancelled { };

} // namespace

// The work of merging and replaying, with its statements prepared once.
class JournalSync::Engine {
public:
    Engine(ProgressStore &store, const QString &folder, const QString &device, const fsrs::Scheduler &scheduler,
        const std::atomic<bool> *const &cancel)
        : store_(store)
        , db_(store.handle())
        , folder_(folder)
        , device_(device)
        , scheduler_(scheduler)
        , cancel_(cancel)
        , days_(scheduler.days())
    {
    }

    // A null pointer means the merge cannot be cancelled. The exception leaves through the
    // caller's rollback and reaches JournalSync::merge, which reports a cancelled merge.
    void checkCancel() const
    {
        if (cancel_ && cancel_->load(std::memory_order_relaxed))
            throw MergeCancelled {};
    }

    // IMMEDIATE takes the write lock at once, so no other connection writes between this engine's
    // reads and its writes.
    void begin() { exec("BEGIN IMMEDIATE"); }
    void commit() { exec("COMMIT"); }
    // Called from catch blocks. It rolls back only when a transaction is open and ignores the
    // result, so the first exception is the one rethrown.
    void rollback()
    {
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // This device's id in journal_device, added the first time it is asked for.
    qint64 ownDevice() { return deviceNumber(device_); }

    // Scans the loaded devices for the identity and inserts it when new. ranks_ is emptied because
    // a new identity can shift every rank after it.
    qint64 deviceNumber(const QString &identity)
    {
        loadDevices();
        for (const auto &[id, name] : devices_)
            if (name == identity)
                return id;
        Statement insert(db_, "INSERT INTO journal_device(identity) VALUES(?)");
        if (!insert.ok() || (insert.bind(1, identity), insert.step()) != SQLITE_DONE)
            fail(insert.error());
        const qint64 id = sqlite3_last_insert_rowid(db_);
        devices_.emplace(id, identity);
        ranks_.clear();
        return id;
    }

    // The place of a device in the order of identities, the same on every machine.
    int rank(qint64 device)
    {
        // Ranks are 1-based positions in sorted identity order. Devices "b" and "a" give a = 1 and
        // b = 2; adding "aa" later gives a = 1, aa = 2, b = 3, so numbers shift but their relative
        // order stays the same. An id not in journal_device gets 0.
        if (ranks_.empty()) {
            loadDevices();
            std::vector<std::pair<QString, qint64>> sorted;
            for (const auto &[id, name] : devices_)
                sorted.emplace_back(name, id);
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 0; i < sorted.size(); ++i)
                ranks_[sorted[i].second] = int(i) + 1;
        }
        const auto it = ranks_.find(device);
        return it == ranks_.end() ? 0 : it->second;
    }

    // Makes sure the folder's reading state is this folder's.
    void checkFolder()
    {
        // Absolute paths are compared, so the same folder given by a relative name still matches.
        const QString folder = QFileInfo(folder_).absoluteFilePath();
        Statement get(db_, "SELECT value FROM journal_setting WHERE key = 'folder'");
        if (!get.ok())
            fail(get.error());
        const int rc = get.step();
        if (rc == SQLITE_ROW && get.text(0) == folder)
            return;
        // Another folder: its files are read from their start.
        exec("DELETE FROM journal_file");
        exec("DELETE FROM journal_name");
        // key is the primary key, so this replaces any earlier folder's row.
        Statement set(db_, "INSERT OR REPLACE INTO journal_setting(key, value) VALUES('folder', ?)");
        if (!set.ok() || (set.bind(1, folder), set.step()) != SQLITE_DONE)
            fail(set.error());
    }

    // id 0 and no point when the file was never read; the reader then starts at its first byte.
    struct FileState {
        qint64 id { 0 };
        std::optional<journal::ReadPoint> point;
    };

    FileState fileState(const QString &name)
    {
        Statement s(db_, "SELECT id, read_end, tail FROM journal_file WHERE name = ?");
        if (!s.ok())
            fail(s.error());
        s.bind(1, name);
        if (s.step() != SQLITE_ROW)
            return {};
        // read_end and tail are stored as integers and rebuilt into a ReadPoint here.
        return { s.integer(0), journal::ReadPoint { quint64(s.integer(1)), std::uint32_t(s.integer(2)) } };
    }

    // Updates the row by name, and inserts one when the update touched none. The id is returned
    // either way; after an update it is read back by name.
    qint64 saveFileState(const QString &name, qint64 device, const journal::ReadPoint &point)
    {
        // The SQLite of SQLCipher 3 has no upsert.
        Statement update(
            db_, "UPDATE journal_file SET device = ?2, read_end = ?3, tail = ?4 WHERE name = ?1");
        if (!update.ok())
            fail(update.error());
        update.bind(1, name).bind(2, device).bind(3, qint64(point.end)).bind(4, qint64(point.tail));
        if (update.step() != SQLITE_DONE)
            fail(update.error());
        // sqlite3_changes counts the rows changed by the last statement, so 0 means no row has
        // this name yet.
        if (sqlite3_changes(db_) == 0) {
            Statement insert(
                db_, "INSERT INTO journal_file(name, device, read_end, tail) VALUES(?, ?, ?, ?)");
            if (!insert.ok())
                fail(insert.error());
            insert.bind(1, name).bind(2, device).bind(3, qint64(point.end)).bind(4, qint64(point.tail));
            if (insert.step() != SQLITE_DONE)
                fail(insert.error());
            return sqlite3_last_insert_rowid(db_);
        }
        return fileState(name).id;
    }

    // Takes what one file read holds into the progress file's names and
    // the grades coming in.
    void takeIn(const QString &name, const journal::FileRead &read, FileRecords &records, MergeReport &report)
    {
        // Names are mapped in file order: banks first, then questions through their bank, then
        // grades and forgets through both. A number not named in this read comes from
        // journal_name, as stored by earlier reads of the same file.
        const qint64 device = deviceNumber(QString::fromStdString(read.header.device));
        // The read point is saved before any record is taken in, because journal_name needs the
        // file's id. The whole merge commits or rolls back together, so the point never outlives
        // the records it covers.
        const qint64 file = saveFileState(name, device, read.point);
        // Read again from the first byte (a new file or a replaced one): the numbers stored from
        // the last read may now name other banks and questions, so they are cleared.
        if (read.fromStart) {
            Statement clear(db_, "DELETE FROM journal_name WHERE file = ?");
            if (!clear.ok() || (clear.bind(1, file), clear.step()) != SQLITE_DONE)
                fail(clear.error());
        }
        std::unordered_map<std::uint32_t, qint64> banks, questions;
        Statement putName(
            db_, "INSERT OR REPLACE INTO journal_name(file, kind, n, value) VALUES(?, ?, ?, ?)");
        if (!putName.ok())
            fail(putName.error());
        // bankNumber gives the progress file's id for a bank identity, making one when it is new.
        // INSERT OR REPLACE lets a file that names n again replace the old value.
        for (const auto &[n, identity] : records.banks) {
            const qint64 bank = bankNumber(QString::fromStdString(identity));
            banks[n] = bank;
            putName.reset().bind(1, file).bind(2, kBankName).bind(3, qint64(n)).bind(4, bank);
            if (putName.step() != SQLITE_DONE)
                fail(putName.error());
        }
        // A bank number not named in this read is looked up in journal_name. A result of 0 (never
        // named) is cached as well, and each record that uses it counts as damage.
        const auto bankOf = [&](std::uint32_t n) -> qint64 {
            if (const auto it = banks.find(n); it != banks.end())
                return it->second;
            const qint64 bank = storedName(file, kBankName, n);
            banks[n] = bank;
            return bank;
        };
        for (const FileRecords::Question &q : records.questions) {
            const qint64 bank = bankOf(q.bank);
            if (bank == 0) {
                ++report.damaged;
                continue;
            }
            QString identity = QString::fromStdString(q.identity);
            QString section = QString::fromStdString(q.section);
            // A version-1 name stands for the identity the bank layer
            // derives from it, under the line's bank.
            if (const std::optional<LegacyQuestionKey> old = legacyQuestionKey(identity)) {
                identity = bankQuestionIdentity(
                    QString::fromStdString(bankIdentityOf(bank)), old->section, old->questionId, old->textHash);
                // A version-1 line has no section field, so the section is taken from the old
                // name.
                section = old->section;
            }
            // The same (bank, identity) from any file gives the same journal_question id, which is
            // what joins grades from different devices onto one card.
            const qint64 id = questionNumber(bank, identity, section);
            questions[q.n] = id;
            putName.reset().bind(1, file).bind(2, kQuestionName).bind(3, qint64(q.n)).bind(4, id);
            if (putName.step() != SQLITE_DONE)
                fail(putName.error());
        }
        incoming_.reserve(incoming_.size() + records.grades.size());
        for (const journal::GradeRecord &g : records.grades) {
            qint64 question = 0;
            if (const auto it = questions.find(g.question); it != questions.end()) {
                question = it->second;
            } else {
                // A number named in an earlier read of this file; the result, even 0, is cached
                // for the grades after it.
                question = storedName(file, kQuestionName, g.question);
                questions[g.question] = question;
            }
            if (question == 0) {
                ++report.damaged; // a number the file never named
                continue;
            }
            // device comes from the header, so every grade in a file counts as that device's,
            // whatever the file is named.
            incoming_.push_back({ question, g.timeMs, device, g.seq, g.rating, g.fuzz });
        }
        for (const journal::ForgetRecord &f : records.forgets) {
            const qint64 bank = bankOf(f.bank);
            if (bank == 0) {
                ++report.damaged;
                continue;
            }
            Statement put(
                db_, "INSERT OR IGNORE INTO journal_forget(bank, time, device, seq) VALUES(?, ?, ?, ?)");
            if (!put.ok())
                fail(put.error());
            put.bind(1, bank).bind(2, f.timeMs).bind(3, device).bind(4, qint64(f.seq));
            if (put.step() != SQLITE_DONE)
                fail(put.error());
            // Only a cut that was not already in journal_forget marks its bank for replay, so
            // reading the same forget line again, from a copy or a re-read file, replays nothing.
            if (sqlite3_changes(db_) > 0)
                forgotBanks_.insert(bank);
        }
    }

    // Works out again the cards of the grades taken in and of the banks
    // forgotten, each once.
    void replayIncoming(MergeReport &report)
    {
        // Sorting by question first groups each card's grades into one run. Time, device, seq and
        // rating next make exact repeats neighbours, which replay skips.
        std::sort(incoming_.begin(), incoming_.end(), [](const Incoming &a, const Incoming &b) {
            return std::tie(a.question, a.time, a.device, a.seq, a.rating)
                < std::tie(b.question, b.time, b.device, b.seq, b.rating);
        });
        // Cuts are loaded after takeIn has stored this read's forget lines, so new grades are cut
        // by them too.
        loadCuts();
        // Made before any grade goes in; restore() puts the indexes back once the loop is done.
        BulkIndexes bulk(*this, incoming_.size());
        std::unordered_set<qint64> done;
        Unit unit;
        for (std::size_t i = 0; i < incoming_.size();) {
            std::size_t j = i;
            while (j < incoming_.size() && incoming_[j].question == incoming_[i].question)
                ++j;
            // checkCancel runs whenever a run of grades starts at an index that is a multiple of
            // 1024.
            if ((i & 1023) == 0)
                checkCancel();
            unit = unitOfQuestion(incoming_[i].question);
            unit.incoming.assign(
                incoming_.begin() + std::ptrdiff_t(i), incoming_.begin() + std::ptrdiff_t(j));
            replay(unit, report);
            // Cards already worked out in this call. The forgotten banks below skip them, because
            // their replay has already applied the current cuts.
            if (unit.card)
                done.insert(unit.card);
            i = j;
        }
        incoming_.clear();
        bulk.restore();
        // Cards of a forgotten bank with a grade at or before the cut's time are worked out again.
        // replay then drops exactly the grades ordered at or before the cut by rank and seq.
        for (const qint64 bank : forgotBanks_) {
            const Cut &cut = cuts_[bank];
            Statement cards(db_, "SELECT DISTINCT card FROM review WHERE bank = ? AND time <= ?");
            if (!cards.ok())
                fail(cards.error());
            cards.bind(1, bank).bind(2, cut.time);
            // The ids are collected first, so the replays' writes to review do not change the rows
            // this query is still stepping through.
            std::vector<qint64> ids;
            while (cards.step() == SQLITE_ROW)
                ids.push_back(cards.integer(0));
            for (const qint64 card : ids)
                if (!done.count(card))
                    replayCard(card, report);
        }
        forgotBanks_.clear();
    }

    // Works a stored card out again from its rows alone, with the cuts reloaded. A card id that is
    // no longer in the card table is passed over.
    void replayCard(qint64 card, MergeReport &report)
    {
        Statement s(db_, "SELECT bank, section, identity FROM card WHERE id = ?");
        if (!s.ok())
            fail(s.error());
        s.bind(1, card);
        if (s.step() != SQLITE_ROW)
            return;
        Unit unit;
        unit.bank = s.integer(0);
        unit.key = { s.text(1), s.text(2) };
        unit.card = card;
        loadCuts();
        replay(unit, report);
    }

    // Grades of this file that no journal holds, as the journal will take
    // them: the draw of fuzz that gave each its interval is found again
    // where it was not kept.
    std::vector<std::pair<qint64, journal::NewGrade>> unjournaled()
    {
        std::vector<qint64> cards;
        {
            // Only cards with at least one row whose device is NULL are visited, found through the
            // partial index.
            Statement s(db_, "SELECT DISTINCT card FROM review WHERE device IS NULL");
            if (!s.ok())
                fail(s.error());
            while (s.step() == SQLITE_ROW)
                cards.push_back(s.integer(0));
        }
        std::vector<std::pair<qint64, journal::NewGrade>> out;
        Statement keyOf(db_, "SELECT bank, section, identity FROM card WHERE id = ?");
        if (!keyOf.ok())
            fail(keyOf.error());
        for (const qint64 card : cards) {
            checkCancel();
            keyOf.reset().bind(1, card);
            if (keyOf.step() != SQLITE_ROW)
                continue;
            const qint64 bank = keyOf.integer(0);
            const QuestionKey key { keyOf.text(1), keyOf.text(2) };
            std::vector<Entry> entries = loadEntries(card);
            // Each card is replayed in replay's order, so the state before each unjournaled grade
            // is the one its stored interval was computed from.
            std::sort(entries.begin(), entries.end(),
                [](const Entry &a, const Entry &b) { return a.order() < b.order(); });
            fsrs::Card state;
            const std::string bankIdentity = bankIdentityOf(bank);
            const std::string questionId = key.identity.toStdString();
            const std::string section = key.section.toStdString();
            for (const Entry &e : entries) {
                int fuzz = e.fuzz;
                // fuzzGiving searches for the draw that reproduces the stored interval; it gives
                // -1 when no draw is needed or none matches.
                if (e.device == 0 && fuzz == -2)
                    fuzz = fuzzGiving(state, e.rating, e.time, e.oldInterval);
                if (e.device == 0)
                    out.push_back({ e.reviewId, { bankIdentity, questionId, section, e.time, e.rating, fuzz, 0 } });
                // Every grade, journaled or not, moves the state on, so each later grade is
                // searched against the right state.
                state = scheduler_.review(state, fsrs::Rating(e.rating), e.time, drawOf(fuzz));
            }
        }
        return out;
    }

    void markJournaled(const std::vector<std::pair<qint64, journal::NewGrade>> &grades,
        const std::vector<std::uint64_t> &seqs, MergeReport &report)
    {
        const qint64 me = ownDevice();
        // device IS NULL leaves alone a row that a merge has already tied to a journal line since
        // it was found.
        Statement mark(
            db_, "UPDATE review SET device = ?, seq = ?, fuzz = ? WHERE id = ? AND device IS NULL");
        Statement cardOf(db_, "SELECT card FROM review WHERE id = ?");
        if (!mark.ok() || !cardOf.ok())
            fail(mark.ok() ? cardOf.error() : mark.error());
        std::unordered_set<qint64> cards;
        // seqs[i] is taken as the seq the writer gave grades[i].
        for (std::size_t i = 0; i < grades.size(); ++i) {
            mark.reset().bind(1, me).bind(2, qint64(seqs[i])).bind(3, qint64(grades[i].second.fuzz));
            mark.bind(4, grades[i].first);
            if (mark.step() != SQLITE_DONE)
                fail(mark.error());
            cardOf.reset().bind(1, grades[i].first);
            if (cardOf.step() == SQLITE_ROW)
                cards.insert(cardOf.integer(0));
        }
        report.exported += qint64(grades.size());
        // The cards are replayed because their rows now sort by real seq instead of after all
        // numbered grades, which can change the order of this device's grades that share a time.
        for (const qint64 card : cards)
            replayCard(card, report);
    }

    // This device's grades that its journal lacks (the file replaced by
    // another version, restored from a backup, removed), as they were.
    std::vector<journal::NewGrade> missingFromOwnJournal(
        const std::vector<journal::JournalWriter::Recorded> &held)
    {
        std::vector<journal::NewGrade> out;
        Statement s(db_,
            "SELECT r.seq, r.time, r.rating, r.fuzz, c.bank, c.section, c.identity FROM review r "
            "JOIN card c ON c.id = r.card WHERE r.device = ?");
        if (!s.ok())
            fail(s.error());
        s.bind(1, ownDevice());
        while (s.step() == SQLITE_ROW) {
            // held must be sorted as Recorded compares, for binary_search. A row is missing when
            // no held record has both its seq and its time.
            const auto seq = quint64(s.integer(0));
            if (std::binary_search(
                    held.begin(), held.end(), journal::JournalWriter::Recorded { seq, s.integer(1) }))
                continue;
            const qint64 bank = s.integer(4);
            // The row keeps its own seq, so the grade is written again under the number it had.
            out.push_back({ bankIdentityOf(bank), s.text(6).toStdString(), s.text(5).toStdString(), s.integer(1),
                int(s.integer(2)), s.isNull(3) ? -1 : int(s.integer(3)), seq });
        }
        return out;
    }

    // The grade just written by ProgressStore::grade, inside its transaction.
    void kept(qint64 reviewId, qint64 card, const std::optional<GradeOrigin> &origin, int fuzz, bool early)
    {
        // Runs inside ProgressStore::grade's transaction, so it opens none of its own.
        Statement s(db_, "UPDATE review SET device = ?, seq = ?, fuzz = ? WHERE id = ?");
        if (!s.ok())
            fail(s.error());
        // Without an origin (the journal write failed), this statement's device and seq are never
        // bound and stay NULL, so a later merge exports the grade as unjournaled.
        if (origin)
            s.bind(1, deviceNumber(origin->device)).bind(2, qint64(origin->seq));
        s.bind(3, qint64(fuzz)).bind(4, reviewId);
        if (s.step() != SQLITE_DONE)
            fail(s.error());
        // A grade placed before the card's last grade changes every state after it, so the whole
        // card is replayed. The day changes this makes are written by JournalSync::kept.
        if (early) {
            MergeReport ignored;
            replayCard(card, ignored);
        }
    }

    qint64 bankNumber(const QString &identity)
    {
        if (const auto it = bankNumbers_.find(identity); it != bankNumbers_.end())
            return *it;
        // Each identity is asked of the store once per engine, then served from bankNumbers_.
        const qint64 n = store_.bankNumber(identity);
        bankNumbers_.insert(identity, n);
        return n;
    }

    // The cut is this device's, with the seq the writer gave the forget line. The bank is marked
    // whether or not the row was new, so forgetBank always replays it.
    void forgetCut(qint64 bank, qint64 timeMs, quint64 seq)
    {
        Statement put(
            db_, "INSERT OR IGNORE INTO journal_forget(bank, time, device, seq) VALUES(?, ?, ?, ?)");
        if (!put.ok())
            fail(put.error());
        put.bind(1, bank).bind(2, timeMs).bind(3, ownDevice()).bind(4, qint64(seq));
        if (put.step() != SQLITE_DONE)
            fail(put.error());
        forgotBanks_.insert(bank);
    }

    void exec(const char *sql)
    {
        char *message { nullptr };
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const QString cause = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
            sqlite3_free(message);
            fail(cause);
        }
    }

    // Every database failure here becomes the same AppError that names the progress file, and the
    // caller rolls back.
    [[noreturn]] void fail(const QString &cause) const
    {
        throw AppError(err::CannotOpenStore, progressProblem(store_.path(), cause));
    }

private:
    // Many grades coming into a smaller history (a computer joining, or the
    // first merge of a long history): the review table's indexes (the
    // card's only when there was no grade to read through it) are made
    // again once the rows are in, which costs a sort, rather than kept up
    // row by row in random order. Their own definitions are used.
    class BulkIndexes {
    public:
        // Does nothing below 20 000 incoming grades, or when the table's largest row id exceeds
        // their number; max(id) stands for the rows already there.
        BulkIndexes(Engine &engine, std::size_t incoming)
            : engine_(engine)
        {
            if (incoming < kBulkGrades)
                return;
            {
                Statement rows(engine.db_, "SELECT max(id) FROM review");
                if (!rows.ok() || rows.step() != SQLITE_ROW || rows.integer(0) > qint64(incoming))
                    return;
                // The card index stays while there are grades to read through it.
                const bool empty = rows.isNull(0);
                Statement list(engine.db_,
                    empty ? "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'review' "
                            "AND sql IS NOT NULL"
                          : "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'review' "
                            "AND sql IS NOT NULL AND name <> 'review_card'");
                if (!list.ok())
                    engine.fail(list.error());
                while (list.step() == SQLITE_ROW)
                    indexes_.emplace_back(list.text(0), list.text(1).toUtf8());
            }
            for (const auto &[name, sql] : indexes_)
                engine.exec(("DROP INDEX \"" + name.toUtf8() + "\"").constData());
            // The page cache a large merge needs so that rows are written once.
            Statement cache(engine.db_, "PRAGMA cache_size");
            if (cache.ok() && cache.step() == SQLITE_ROW)
                cacheSize_ = cache.integer(0);
            engine.exec("PRAGMA cache_size = -131072");
        }
        // Recreates each index from its saved CREATE statement. When the constructor dropped none,
        // it does nothing and leaves the cache size alone.
        void restore()
        {
            if (indexes_.empty())
                return;
            for (const auto &[name, sql] : indexes_)
                engine_.exec(sql.constData());
            indexes_.clear();
            engine_.exec(("PRAGMA cache_size = " + std::to_string(cacheSize_)).c_str());
        }
        ~BulkIndexes() = default;

    private:
        Engine &engine_;
        std::vector<std::pair<QString, QByteArray>> indexes_;
        qint64 cacheSize_ { -2000 };
    };
    static constexpr std::size_t kBulkGrades = 20'000;

    // devices_ is filled once per engine, then kept in step by deviceNumber's inserts.
    void loadDevices()
    {
        if (devicesLoaded_)
            return;
        Statement s(db_, "SELECT id, identity FROM journal_device");
        if (!s.ok())
            fail(s.error());
        while (s.step() == SQLITE_ROW)
            devices_.emplace(s.integer(0), s.text(1));
        devicesLoaded_ = true;
    }

    // For each bank, keeps the latest cut by (time, rank, seq), as a later cut covers everything
    // an earlier one does. Ranks come from the devices known now.
    void loadCuts()
    {
        cuts_.clear();
        Statement s(db_, "SELECT bank, time, device, seq FROM journal_forget");
        if (!s.ok())
            fail(s.error());
        while (s.step() == SQLITE_ROW) {
            const Cut cut { s.integer(1), rank(s.integer(2)), quint64(s.integer(3)) };
            Cut &at = cuts_[s.integer(0)];
            if (std::tie(cut.time, cut.rank, cut.seq) > std::tie(at.time, at.rank, at.seq))
                at = cut;
        }
    }

    // Prepared once and reused for each lookup; 0 when the file never named this number.
    qint64 storedName(qint64 file, int kind, std::uint32_t n)
    {
        if (!nameLookup_)
            nameLookup_ = std::make_unique<Statement>(
                db_, "SELECT value FROM journal_name WHERE file = ? AND kind = ? AND n = ?");
        Statement &s = *nameLookup_;
        if (!s.ok())
            fail(s.error());
        s.reset().bind(1, file).bind(2, kind).bind(3, qint64(n));
        return s.step() == SQLITE_ROW ? s.integer(0) : 0;
    }

    qint64 questionNumber(qint64 bank, const QString &identity, const QString &section)
    {
        // The cache key is the bank id and the identity joined by a space; bank ids have no
        // spaces, so two keys cannot collide.
        const QString cacheKey = QString::number(bank) + QLatin1Char(' ') + identity;
        if (const auto it = questionNumbers_.find(cacheKey); it != questionNumbers_.end())
            return *it;
        if (!findQuestion_) {
            findQuestion_ = std::make_unique<Statement>(
                db_, "SELECT id, section FROM journal_question WHERE bank = ? AND identity = ?");
            addQuestion_ = std::make_unique<Statement>(
                db_, "INSERT INTO journal_question(bank, identity, section) VALUES(?, ?, ?)");
        }
        Statement &find = *findQuestion_;
        if (!find.ok() || !addQuestion_->ok())
            fail(find.ok() ? addQuestion_->error() : find.error());
        find.reset().bind(1, bank).bind(2, identity);
        qint64 id = 0;
        QString known = section;
        // A stored section wins, so a question keeps the section it was first known in. A stored
        // NULL is filled in from the first line that carries a section.
        if (find.step() == SQLITE_ROW) {
            id = find.integer(0);
            if (!find.isNull(1))
                known = find.text(1);
            else if (!section.isEmpty()) {
                Statement place(db_, "UPDATE journal_question SET section = ? WHERE id = ?");
                if (!place.ok() || (place.bind(1, section).bind(2, id), place.step()) != SQLITE_DONE)
                    fail(place.error());
            }
        } else {
            addQuestion_->reset().bind(1, bank).bind(2, identity);
            if (!section.isEmpty())
                addQuestion_->bind(3, section); // else NULL: not known
            if (addQuestion_->step() != SQLITE_DONE)
                fail(addQuestion_->error());
            id = sqlite3_last_insert_rowid(db_);
        }
        questionNumbers_.insert(cacheKey, id);
        // The section recorded here is the one a new card will be filed in, whichever line it came
        // from.
        questionInfo_[id] = { bank, identity, known };
        return id;
    }

    Unit unitOfQuestion(qint64 question)
    {
        Unit unit;
        auto it = questionInfo_.find(question);
        if (it == questionInfo_.end()) {
            Statement s(db_, "SELECT bank, identity, section FROM journal_question WHERE id = ?");
            if (!s.ok())
                fail(s.error());
            s.bind(1, question);
            // Every id in incoming_ came from journal_question, so a missing row throws, and the
            // whole merge rolls back.
            if (s.step() != SQLITE_ROW)
                fail(QStringLiteral("a journal question is missing"));
            it = questionInfo_.emplace(question, QuestionInfo { s.integer(0), s.text(1), s.text(2) }).first;
        }
        unit.bank = it->second.bank;
        // The section is where a card made now is filed; a card kept here
        // already stays where it is.
        unit.key = { it->second.section, it->second.identity };
        if (!findCard_)
            findCard_ = std::make_unique<Statement>(db_, "SELECT id FROM card WHERE bank = ? AND identity = ?");
        Statement &find = *findCard_;
        if (!find.ok())
            fail(find.error());
        // Found by bank and identity only, so a card already filed under another section is still
        // this question's card.
        find.reset().bind(1, unit.bank).bind(2, unit.key.identity);
        if (find.step() == SQLITE_ROW)
            unit.card = find.integer(0);
        return unit;
    }

    std::string bankIdentityOf(qint64 bank)
    {
        const auto it = bankIdentities_.find(bank);
        if (it != bankIdentities_.end())
            return it->second;
        // Each bank's identity is asked of the store once per engine.
        return bankIdentities_[bank] = store_.bankIdentityOf(bank).toStdString();
    }

    // A negative value (-1 none, -2 not known) gives an empty function, which the scheduler is
    // handed as no draw. 537 gives a draw of 0.537.
    static std::function<double()> drawOf(int fuzz)
    {
        if (fuzz < 0)
            return {};
        return [fuzz] { return fuzz / 1000.0; };
    }

    // The draw (in thousandths) that gives the interval a grade was given,
    // for grades kept before the draw was; -1 when none is needed or found.
    int fuzzGiving(const fsrs::Card &before, int rating, qint64 time, int interval) const
    {
        const auto give = [&](int fuzz) {
            return scheduler_.review(before, fsrs::Rating(rating), time, drawOf(fuzz)).intervalDays;
        };
        // The interval without any draw already matches, so none was used.
        if (give(-1) == interval)
            return -1;
        // The interval grows with the draw: a binary search.
        int low = 0, high = 999;
        // Finds the smallest draw whose interval is at least the stored one. If draws 0 to 999
        // give 10 to 14 days and 12 was stored, low ends at the first draw giving 12; if that draw
        // gives 13 instead, nothing matches and -1 is returned.
        while (low < high) {
            const int mid = (low + high) / 2;
            if (give(mid) < interval)
                low = mid + 1;
            else
                high = mid;
        }
        return give(low) == interval ? low : -1;
    }

    std::vector<Entry> loadEntries(qint64 card)
    {
        std::vector<Entry> entries;
        if (!loadReviews_)
            loadReviews_ = std::make_unique<Statement>(db_,
                "SELECT id, time, rating, prior, stability, difficulty, interval, device, seq, fuzz FROM "
                "review "
                "WHERE card = ?");
        Statement &s = *loadReviews_;
        if (!s.ok())
            fail(s.error());
        s.reset().bind(1, card);
        const qint64 me = ownDevice();
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            Entry e;
            e.reviewId = s.integer(0);
            e.time = s.integer(1);
            e.rating = int(s.integer(2));
            e.oldPrior = int(s.integer(3));
            e.oldStability = s.real(4);
            e.oldDifficulty = s.real(5);
            e.oldInterval = int(s.integer(6));
            // A NULL device, seq or fuzz becomes 0, 0 or -2 in both the working field and the old
            // field, so an untouched entry compares as unchanged.
            e.device = e.oldDevice = s.isNull(7) ? 0 : s.integer(7);
            e.seq = e.oldSeq = s.isNull(8) ? 0 : quint64(s.integer(8));
            e.fuzz = e.oldFuzz = s.isNull(9) ? -2 : int(s.integer(9));
            e.hadRow = true;
            if (e.device) {
                e.rank = rank(e.device);
            } else {
                // Not in a journal yet: as this device's, after its numbered grades.
                e.rank = rank(me);
                // LLONG_MAX plus a row id stays below 2^64 and above any real seq, and keeps these
                // rows in the order of their ids.
                e.seq = quint64(LLONG_MAX) + quint64(e.reviewId);
            }
            entries.push_back(e);
        }
        if (rc != SQLITE_DONE)
            fail(s.error());
        return entries;
    }

    // Merges a unit's incoming grades with the card's stored rows, drops what a cut covers,
    // replays the rest in order, then writes the card row, each changed review row and the
    // day-count deltas.
    void replay(Unit &unit, MergeReport &report)
    {
        std::vector<Entry> entries;
        if (unit.card)
            entries = loadEntries(unit.card);
        // Only rows stored before this call are matched against incoming grades. Grades added
        // below are new, and repeats among them are caught by the neighbour check.
        const std::size_t stored = entries.size();
        const Incoming *previous = nullptr;
        for (const Incoming &in : unit.incoming) {
            // Incoming is sorted, so an exact repeat of a grade, such as the same line in a file
            // and in an engine's copy of it, is always the previous one.
            if (previous && previous->time == in.time && previous->device == in.device
                && previous->seq == in.seq && previous->rating == in.rating) {
                ++report.duplicates;
                continue;
            }
            previous = &in;
            bool known = false;
            for (std::size_t k = 0; k < stored && !known; ++k) {
                Entry &e = entries[k];
                // A stored row can be the same grade only with the same time and rating.
                if (e.time != in.time || e.rating != in.rating)
                    continue;
                if (e.oldDevice == in.device && e.oldSeq == in.seq) {
                    known = true;
                } else if (e.oldDevice == 0 && !e.adopted) {
                    // A grade kept here before its line was read: the same grade.
                    e.adopted = true;
                    e.device = in.device;
                    e.seq = in.seq;
                    e.rank = rank(in.device);
                    // The line's draw replaces the row's when the line has one, or when the row's
                    // draw was not known.
                    if (in.fuzz >= 0 || e.fuzz == -2)
                        e.fuzz = in.fuzz;
                    known = true;
                }
            }
            if (known) {
                ++report.duplicates;
                continue;
            }
            Entry e;
            e.time = in.time;
            e.device = in.device;
            e.rank = rank(in.device);
            e.seq = in.seq;
            e.rating = in.rating;
            e.fuzz = in.fuzz;
            entries.push_back(e);
            ++report.grades;
        }
        if (const auto cut = cuts_.find(unit.bank); cut != cuts_.end()) {
            const Cut &c = cut->second;
            for (Entry &e : entries)
                if (std::tie(e.time, e.rank, e.seq) <= std::tie(c.time, c.rank, c.seq)) {
                    e.dropped = true;
                    ++report.forgotten;
                }
        }
        std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.order() < b.order(); });

        // The card from its grades, in order.
        fsrs::Card state;
        qint64 reps = 0, lapses = 0;
        struct Result {
            int prior;
            fsrs::Card after;
        };
        // Indexed like entries; a dropped entry's slot is never read.
        std::vector<Result> results(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const Entry &e = entries[k];
            if (e.dropped)
                continue;
            const Stage prior = stageOf(state);
            // Checked before the grade moves the state: Again on a card already reviewed counts as
            // a lapse.
            if (e.rating == int(fsrs::Rating::Again) && state.reviewed)
                ++lapses;
            // A draw not kept (graded before draws were) is taken as none.
            state = scheduler_.review(state, fsrs::Rating(e.rating), e.time, drawOf(e.fuzz));
            ++reps;
            results[k] = { int(prior), state };
        }
        // Counts every unit replayed, including one left with no grade.
        ++report.cards;

        // The card's row first: new review rows need its number.
        if (reps == 0) {
            // Every grade was cut, so the card goes; its rows are deleted below as dropped
            // entries.
            if (unit.card)
                deleteCard(unit.card);
        } else if (unit.card) {
            updateCard(unit.card, state, reps, lapses);
        } else {
            // unit.card now holds the new id, which insertReview binds.
            unit.card = insertCard(unit, state, reps, lapses);
        }
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const Entry &e = entries[k];
            if (e.dropped) {
                // A dropped entry without a row (an incoming grade that was already cut) leaves no
                // trace.
                if (e.hadRow) {
                    deleteReview(e.reviewId);
                    countDay(unit.bank, e.time, e.oldPrior, e.rating, -1);
                }
                continue;
            }
            const Result &r = results[k];
            if (!e.hadRow) {
                insertReview(unit, e, r.prior, r.after);
                countDay(unit.bank, e.time, r.prior, e.rating, +1);
                continue;
            }
            // seq is compared only for journaled entries, because an unjournaled entry's seq is
            // the sort key made from its row id, not a stored value.
            const bool changed = r.prior != e.oldPrior || r.after.stability != e.oldStability
                || r.after.difficulty != e.oldDifficulty || r.after.intervalDays != e.oldInterval
                || e.device != e.oldDevice || (e.device != 0 && e.seq != e.oldSeq) || e.fuzz != e.oldFuzz;
            if (changed)
                updateReview(e, r.prior, r.after);
            // The grade moves from the day count of its old prior stage to that of its new one.
            if (r.prior != e.oldPrior) {
                countDay(unit.bank, e.time, e.oldPrior, e.rating, -1);
                countDay(unit.bank, e.time, r.prior, e.rating, +1);
            }
        }
        // Day deltas are written early only when many have gathered; callers call writeDays before
        // commit.
        flushDays();
    }

    void countDay(qint64 bank, qint64 time, int prior, int rating, int sign)
    {
        // days_ maps the time to the learner's day. A Good on a Known card adds 1 to reviews,
        // known and knownRecalled; sign -1 takes the same back. A stage other than Known or
        // Learning counts only in reviews.
        DayCounts &d = dayDelta_[{ bank, days_(time) }];
        const qint64 recalled = rating == int(fsrs::Rating::Again) ? 0 : 1;
        d.reviews += sign;
        if (prior == int(Stage::Known)) {
            d.known += sign;
            d.knownRecalled += sign * recalled;
        } else if (prior == int(Stage::Learning)) {
            d.learning += sign;
            d.learningRecalled += sign * recalled;
        }
    }

    void flushDays()
    {
        // Keeps at most about 4096 (bank, day) deltas in memory during a long merge.
        if (dayDelta_.size() < 4096)
            return;
        writeDays();
    }

public:
    void writeDays()
    {
        if (dayDelta_.empty())
            return;
        // The day table's columns are bank, day and then the five counts; the row is opened with
        // zeros so the UPDATE always has a row to add to.
        Statement open(db_, "INSERT OR IGNORE INTO day VALUES(?, ?, 0, 0, 0, 0, 0)");
        Statement add(db_,
            "UPDATE day SET reviews = reviews + ?, known = known + ?, known_recalled = known_recalled + ?, "
            "learning = learning + ?, learning_recalled = learning_recalled + ? WHERE bank = ? AND day = ?");
        Statement empty(db_, "DELETE FROM day WHERE bank = ? AND day = ? AND reviews <= 0");
        if (!open.ok() || !add.ok() || !empty.ok())
            fail(open.error());
        for (const auto &[key, d] : dayDelta_) {
            // A key whose changes cancelled out is not written.
            if (d.reviews == 0 && d.known == 0 && d.knownRecalled == 0 && d.learning == 0
                && d.learningRecalled == 0)
                continue;
            open.reset().bind(1, key.first).bind(2, key.second);
            if (open.step() != SQLITE_DONE)
                fail(open.error());
            add.reset().bind(1, d.reviews).bind(2, d.known).bind(3, d.knownRecalled).bind(4, d.learning);
            add.bind(5, d.learningRecalled).bind(6, key.first).bind(7, key.second);
            if (add.step() != SQLITE_DONE)
                fail(add.error());
            // A day whose every grade was forgotten is no day of study.
            if (d.reviews < 0) {
                empty.reset().bind(1, key.first).bind(2, key.second);
                if (empty.step() != SQLITE_DONE)
                    fail(empty.error());
            }
        }
        // Emptied only after every delta is in, so a failure leaves them for the rollback to
        // discard.
        dayDelta_.clear();
    }

private:
    // Prepares each statement once per engine and hands it back reset for new bindings.
    Statement &statement(std::unique_ptr<Statement> &slot, const char *sql)
    {
        if (!slot)
            slot = std::make_unique<Statement>(db_, sql);
        if (!slot->ok())
            fail(slot->error());
        return slot->reset();
    }

    void step(Statement &s)
    {
        if (s.step() != SQLITE_DONE)
            fail(s.error());
    }

    qint64 insertCard(const Unit &unit, const fsrs::Card &c, qint64 reps, qint64 lapses)
    {
        Statement &s = statement(insertCard_,
            "INSERT INTO card(bank, section, identity, stability, difficulty, last_review, interval, due, reps, "
            "lapses) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, unit.bank).bind(2, unit.key.section).bind(3, unit.key.identity);
        s.bind(4, c.stability).bind(5, c.difficulty).bind(6, c.lastReviewMs).bind(7, qint64(c.intervalDays));
        s.bind(8, c.dueMs).bind(9, reps).bind(10, lapses);
        step(s);
        // The new card's id, taken at once, before another insert changes it.
        return sqlite3_last_insert_rowid(db_);
    }

    void updateCard(qint64 card, const fsrs::Card &c, qint64 reps, qint64 lapses)
    {
        Statement &s = statement(updateCard_,
            "UPDATE card SET stability = ?, difficulty = ?, last_review = ?, interval = ?, due = ?, reps = "
            "?, "
            "lapses = ? WHERE id = ?");
        s.bind(1, c.stability).bind(2, c.difficulty).bind(3, c.lastReviewMs).bind(4, qint64(c.intervalDays));
        s.bind(5, c.dueMs).bind(6, reps).bind(7, lapses).bind(8, card);
        step(s);
    }

    void deleteCard(qint64 card)
    {
        Statement &s = statement(deleteCard_, "DELETE FROM card WHERE id = ?");
        s.bind(1, card);
        step(s);
    }

    // bindOrigin at 9 puts device, seq and fuzz in columns 9, 10 and 11.
    void insertReview(const Unit &unit, const Entry &e, int prior, const fsrs::Card &after)
    {
        Statement &s = statement(insertReview_,
            "INSERT INTO review(bank, card, time, rating, prior, stability, difficulty, interval, device, "
            "seq, fuzz) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, unit.bank)
            .bind(2, unit.card)
            .bind(3, e.time)
            .bind(4, qint64(e.rating))
            .bind(5, qint64(prior));
        s.bind(6, after.stability).bind(7, after.difficulty).bind(8, qint64(after.intervalDays));
        bindOrigin(s, 9, e);
        step(s);
    }

    // bindOrigin at 5 fills device, seq and fuzz at 5, 6 and 7; the row id is 8.
    void updateReview(const Entry &e, int prior, const fsrs::Card &after)
    {
        Statement &s = statement(updateReview_,
            "UPDATE review SET prior = ?, stability = ?, difficulty = ?, interval = ?, device = ?, seq = ?, "
            "fuzz = ? "
            "WHERE id = ?");
        s.bind(1, qint64(prior))
            .bind(2, after.stability)
            .bind(3, after.difficulty)
            .bind(4, qint64(after.intervalDays));
        bindOrigin(s, 5, e);
        s.bind(8, e.reviewId);
        step(s);
    }

    // device, seq and fuzz from column `first` on; NULL where not known.
    static void bindOrigin(Statement &s, int first, const Entry &e)
    {
        // Positions first, first + 1 and first + 2 take device, seq and fuzz; an unjournaled
        // entry's seq is not written.
        if (e.device != 0)
            s.bind(first, e.device).bind(first + 1, qint64(e.seq));
        if (e.fuzz != -2)
            s.bind(first + 2, qint64(e.fuzz));
    }

    void deleteReview(qint64 id)
    {
        Statement &s = statement(deleteReview_, "DELETE FROM review WHERE id = ?");
        s.bind(1, id);
        step(s);
    }

    ProgressStore &store_;
    sqlite3 *db_;
    QString folder_;
    QString device_;
    const fsrs::Scheduler &scheduler_;
    // A reference to the pointer JournalSync passes in, read by checkCancel on each call.
    const std::atomic<bool> *const &cancel_;

    bool devicesLoaded_ { false };
    std::unordered_map<qint64, QString> devices_;
    // Empty until rank() needs it, and emptied whenever a device is added.
    std::unordered_map<qint64, int> ranks_;
    // The latest cut per bank, reloaded before each round of replays.
    std::unordered_map<qint64, Cut> cuts_;
    // Banks with a new cut since the last replayIncoming, which replays their cards and empties
    // this.
    std::unordered_set<qint64> forgotBanks_;
    QHash<QString, qint64> bankNumbers_;
    std::unordered_map<qint64, std::string> bankIdentities_;
    // Keyed by "bank identity", as questionNumber builds it.
    QHash<QString, qint64> questionNumbers_;
    struct QuestionInfo {
        qint64 bank;
        QString identity;
        QString section; // empty: not known
    };
    // Bank, identity and filing section of each journal_question id met, filled by questionNumber
    // and unitOfQuestion.
    std::unordered_map<qint64, QuestionInfo> questionInfo_;
    // Grades gathered by takeIn from every file of one merge, emptied by replayIncoming.
    std::vector<Incoming> incoming_;
    DayCache days_;
    struct DayKeyHash {
        std::size_t operator()(const std::pair<qint64, qint64> &k) const noexcept
        {
            // Multiplies the bank id to spread it across the bits before mixing in the day.
            return std::size_t(k.first) * 0x9E3779B97F4A7C15ull ^ std::size_t(k.second);
        }
    };
    // Day-count changes not yet written, keyed by (bank, day).
    std::unordered_map<std::pair<qint64, qint64>, DayCounts, DayKeyHash> dayDelta_;

    // Prepared lazily on first use and kept for the engine's life.
    std::unique_ptr<Statement> nameLookup_, findQuestion_, addQuestion_, findCard_, loadReviews_;
    std::unique_ptr<Statement> insertCard_, updateCard_, deleteCard_, insertReview_, updateReview_,
        deleteReview_;
};

JournalSync::JournalSync(ProgressStore &store, QString folder, QString device, fsrs::Scheduler scheduler)
    : store_(store)
    , folder_(std::move(folder))
    , device_(std::move(device))
    , scheduler_(std::move(scheduler))
{
    // The journal tables and columns exist before the writer or the engine touches the store.
    prepareJournalTables(store_);
    try {
        // Opening the writer can fail; its JournalError becomes AppError, so nothing is half made.
        writer_ = std::make_unique<journal::JournalWriter>(
            QFile::encodeName(folder_).toStdString(), device_.toStdString());
    } catch (const journal::JournalError &e) {
        throw AppError(err::CannotOpenStore, QString::fromStdString(e.what()));
    }
    engine_ = std::make_unique<Engine>(store_, folder_, device_, scheduler_, cancel_);
}

JournalSync::~JournalSync() = default;

// decodeName reverses the encodeName used to open the writer.
QString JournalSync::journalPath() const
{
    return QFile::decodeName(QByteArray::fromStdString(writer_->path()));
}

MergeReport JournalSync::merge()
{
    try {
        return mergeOnce();
    } catch (const MergeCancelled &) {
        MergeReport report;
        report.cancelled = true;
        return report;
    }
}

MergeReport JournalSync::mergeOnce()
{
    MergeReport report;
    Engine &engine = *engine_;
    const QDir dir(folder_);
    // A missing folder, an unmounted disk for example, is a problem to report and retry, not an
    // error.
    if (!QFileInfo(folder_).isDir()) {
        report.problems << QStringLiteral("%1: the folder cannot be found").arg(folder_);
        report.again = true;
        return report;
    }
    QStringList names;
    // Names come sorted, so files are read in the same order each time; isJournalName judges the
    // name as encoded on disk.
    for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (journal::isJournalName(QFile::encodeName(name).toStdString()))
            names << name;
    const QString own = QString::fromStdString(journal::journalName(device_.toStdString()));

    bool ownMissing = false;
    engine.begin();
    try {
        engine.checkFolder();
        // Whether this device's file was read before; only then can its absence or replacement
        // mean that grades are missing from it.
        const bool ownKnown = engine.fileState(own).point.has_value();
        for (const QString &name : names) {
            engine.checkCancel();
            const Engine::FileState state = engine.fileState(name);
            FileRecords records;
            // Reads from the saved point, or from the start when there is none; the reader itself
            // may go back to the start, reported as fromStart.
            const journal::FileRead read = journal::readJournalFile(
                QFile::encodeName(dir.filePath(name)).toStdString(), state.point, records);
            report.damaged += qint64(read.damaged);
            switch (read.status) {
            case journal::FileStatus::Read:
                break;
            case journal::FileStatus::Missing:
            case journal::FileStatus::Incomplete:
                // Most likely an engine between its unlink and its rename.
                report.again = true;
                continue;
            // A file from a newer format is named in the report and left unread.
            case journal::FileStatus::Newer:
                report.newer << name;
                continue;
            default:
                report.problems << QStringLiteral("%1: %2").arg(name, statusText(read.status, read.error));
                continue;
            }
            ++report.files;
            // A torn last line will be whole later, so another merge is asked for.
            report.again = report.again || read.torn;
            if (name == own && read.fromStart && ownKnown)
                ownMissing = true; // replaced by another version: what it lacks is written again
            // Nothing new since the last read, so takeIn is skipped and the stored point and names
            // stay as they are.
            if (read.point == state.point.value_or(journal::ReadPoint { 0, 0 }) && !read.fromStart)
                continue;
            engine.takeIn(name, read, records, report);
        }
        if (!names.contains(own) && ownKnown)
            ownMissing = true;
        // All files are read before any card is replayed, so each card is worked out once with
        // grades from every device.
        engine.replayIncoming(report);
        engine.writeDays();
        engine.commit();
    } catch (...) {
        engine.rollback();
        throw;
    }

    // This file's grades that no journal holds go to this device's journal.
    try {
        // Three steps: find the grades in one transaction, append them to the journal outside any,
        // and mark them in another. The writer gives the seqs before any row is stamped.
        std::vector<std::pair<qint64, journal::NewGrade>> pending;
        engine.begin();
        try {
            pending = engine.unjournaled();
            engine.commit();
        } catch (...) {
            engine.rollback();
            throw;
        }
        if (!pending.empty()) {
            std::vector<journal::NewGrade> grades;
            grades.reserve(pending.size());
            for (const auto &p : pending)
                grades.push_back(p.second);
            // One seq is returned for each grade, in order.
            const std::vector<std::uint64_t> seqs = writer_->append(grades);
            engine.begin();
            try {
                engine.markJournaled(pending, seqs, report);
                engine.writeDays();
                engine.commit();
            } catch (...) {
                engine.rollback();
                throw;
            }
        }
        // Set when this device's journal vanished or was replaced after being read; its grades are
        // written again from the review rows.
        if (ownMissing) {
            std::vector<journal::NewGrade> missing;
            engine.begin();
            try {
                // The writer's list of what its journal now holds.
                missing = engine.missingFromOwnJournal(writer_->recorded());
                engine.commit();
            } catch (...) {
                engine.rollback();
                throw;
            }
            if (!missing.empty()) {
                // Rewritten with their own seqs and counted as exported.
                writer_->append(missing);
                report.exported += qint64(missing.size());
            }
        }
    } catch (const journal::JournalError &e) {
        report.problems << QString::fromStdString(e.what());
    }
    return report;
}

void JournalSync::forgetBank(qint64 bank, qint64 nowMs)
{
    const QString identity = store_.bankIdentityOf(bank);
    std::uint64_t seq = 0;
    try {
        // The forget line is written first, so the cut stored below carries its seq. If the write
        // fails, nothing in the progress file changes.
        seq = writer_->appendForget(identity.toStdString(), nowMs);
    } catch (const journal::JournalError &e) {
        throw AppError(err::CannotOpenStore, QString::fromStdString(e.what()));
    }
    Engine &engine = *engine_;
    engine.begin();
    try {
        engine.forgetCut(bank, nowMs, seq);
        MergeReport ignored;
        // No grades have been gathered, so replayIncoming only works out the forgotten bank's
        // cards.
        engine.replayIncoming(ignored);
        engine.writeDays();
        engine.commit();
    } catch (...) {
        engine.rollback();
        throw;
    }
}

std::optional<GradeOrigin> JournalSync::record(
    const QString &bankIdentity, const QuestionKey &key, qint64 timeMs, fsrs::Rating rating, int fuzz)
{
    try {
        // One grade; the writer returns one seq for it.
        const std::vector<std::uint64_t> seqs = writer_->append({ { bankIdentity.toStdString(),
            key.identity.toStdString(), key.section.toStdString(), timeMs, int(rating), fuzz, 0 } });
        return GradeOrigin { device_, seqs.front() };
    } catch (const journal::JournalError &e) {
        // A failed write is passed to writeFailed_ when one is set and gives no origin, so kept
        // leaves the row unjournaled for a later merge to export.
        if (writeFailed_)
            writeFailed_(QString::fromStdString(e.what()));
        return std::nullopt;
    }
}

void JournalSync::kept(
    qint64 reviewId, qint64 cardId, const std::optional<GradeOrigin> &origin, int fuzz, bool beforeLastReview)
{
    engine_->kept(reviewId, cardId, origin, fuzz, beforeLastReview);
    // Writes the day changes that the replay of an early grade left pending, inside the caller's
    // transaction.
    engine_->writeDays();
}

} // namespace parlova::learning
