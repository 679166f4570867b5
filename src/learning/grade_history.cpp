/*
 * Reads the learner's grades and rebuilds cards from them. countGrades counts grades through the
 * store's own handle, up to a cap. The other two functions open a separate Connection to the
 * progress file. readGradeHistories turns the grades into per-card histories, numbering cards in
 * the order they are met. rescheduleFromGrades replays each card's grades through a scheduler and
 * rewrites the card row. Both share readGrades, which sorts by card, time and row id so that each
 * card's grades sit together and in order. Reading happens inside a transaction. Rewriting happens
 * inside an immediate transaction that is rolled back on a stop or on any exception.
 */
#include "learning/grade_history.h"

#include "learning/progress_store.h"
#include "learning/sqlite_statement.h"
#include "platform/errors.h"

#include <QFile>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace parlova::learning {

namespace {

// A connection of our own to the progress file, closed with it.
class Connection {
public:
    Connection(const QString &path, bool write)
        : path_(path)
    {
        // NOMUTEX leaves out SQLite's per-connection lock, so one Connection must not be used from
        // two threads at once. It opens read-only unless write is asked.
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
            (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open still hands back a handle, and no destructor
            // runs when a constructor throws.
            const QString cause = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(db_);
            db_ = nullptr;
            fail(cause);
        }
        // When another connection holds a lock, this waits up to kBusyTimeoutMs instead of failing
        // at once.
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        sqlite3_exec(db_, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *db() const { return db_; }
    // Every failure (open, prepare, step or exec) becomes the same AppError, naming this file's
    // path.
    [[noreturn]] void fail(const QString &cause) const
    {
        throw AppError(err::CannotOpenStore, progressProblem(path_, cause));
    }
    void exec(const char *sql) const
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sqlite3_errmsg(db_)));
    }

private:
    QString path_;
    sqlite3 *db_ { nullptr };
};

struct Grade {
    qint64 card;
    qint64 time;
    qint64 id;
    int rating;
};

// Every grade, by card and then in time order (equal times in the order given).
std::vector<Grade> readGrades(const Connection &c, const std::atomic<bool> *cancel)
{
    Statement s(c.db(), "SELECT card, time, id, rating FROM review");
    if (!s.ok())
        c.fail(s.error());
    std::vector<Grade> grades;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        const auto rating = int(s.integer(3));
        // Ratings outside 1 to 4 are dropped rather than cast to a Rating.
        if (rating >= 1 && rating <= 4)
            grades.push_back({ s.integer(0), s.integer(1), s.integer(2), rating });
        // Cancellation is checked only when the kept count is a multiple of 65536, zero included.
        // It then returns what was read so far, before the sort.
        if (cancel && (grades.size() & 0xffff) == 0 && cancel->load())
            return grades;
    }
    if (rc != SQLITE_DONE)
        c.fail(s.error());
    std::sort(grades.begin(), grades.end(), [](const Grade &a, const Grade &b) {
        // The row id breaks ties between equal times, so every run gives one fixed order.
        return a.card != b.card ? a.card < b.card : a.time != b.time ? a.time < b.time : a.id < b.id;
    });
    return grades;
}

// A number in [0, 1) from a question's identity and a time, the same on every run.
double drawFor(const QString &identity, qint64 time)
{
    // The time and then each UTF-16 unit of the identity are mixed in, so a different question or
    // grade time gives an unrelated draw.
    std::uint64_t x = std::uint64_t(time) * 0xC2B2AE3D27D4EB4Full;
    for (const QChar c : identity)
        x = (x ^ c.unicode()) * 0x100000001B3ull;
    // splitmix64's finish.
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    // The top 53 bits scaled by 2^-53 give a double that is always below 1.
    return double(x >> 11) * 0x1.0p-53;
}

} // namespace

qint64 countGrades(const ProgressStore &store, qint64 enough)
{
    // The inner LIMIT stops the scan after `enough` rows: with enough 1000 and a file of 50000
    // grades, the result is 1000.
    Statement s(store.handle(), "SELECT count(*) FROM (SELECT 1 FROM review LIMIT ?)");
    // The comma operator binds the cap before stepping. A failed prepare and a failed step both
    // end as AppError.
    if (!s.ok() || (s.bind(1, enough), s.step()) != SQLITE_ROW)
        throw AppError(err::CannotOpenStore, progressProblem(store.path(), s.error()));
    return s.integer(0);
}

fsrs::Histories readGradeHistories(
    const QString &progressPath, const fsrs::Days &days, const std::atomic<bool> &cancel)
{
    const Connection c(progressPath, false);
    // Reading inside one transaction sees the review table as a single snapshot while the store's
    // own connection may write.
    c.exec("BEGIN");
    const std::vector<Grade> grades = readGrades(c, &cancel);
    c.exec("COMMIT");
    // Cards numbered from 0 in the order met.
    std::unordered_map<qint64, std::uint32_t> numbers;
    std::vector<fsrs::Histories::Review> reviews;
    reviews.reserve(grades.size());
    for (const Grade &g : grades) {
        if (cancel.load())
            break;
        // try_emplace gives a card the next number only the first time its id is seen. Since
        // grades are sorted by card, numbers rise with card id.
        const auto [it, added] = numbers.try_emplace(g.card, std::uint32_t(numbers.size()));
        reviews.push_back({ it->second, g.time, days.dayOf(g.time), static_cast<fsrs::Rating>(g.rating) });
    }
    return fsrs::Histories(std::move(reviews));
}

bool rescheduleFromGrades(const QString &progressPath, const fsrs::Scheduler &scheduler, bool fuzz,
    const std::function<bool(double)> &progress)
{
    const Connection c(progressPath, true);
    // Nothing can grade between reading the grades and writing the cards.
    c.exec("BEGIN IMMEDIATE");
    try {
        const std::vector<Grade> grades = readGrades(c, nullptr);
        // Maps card id to question identity and is used only to seed the fuzz draw. A card missing
        // here is replayed with an empty draw function.
        std::unordered_map<qint64, QString> keys;
        {
            Statement s(c.db(), "SELECT id, identity FROM card");
            if (!s.ok())
                c.fail(s.error());
            int rc;
            while ((rc = s.step()) == SQLITE_ROW)
                keys.emplace(s.integer(0), s.text(1));
            if (rc != SQLITE_DONE)
                c.fail(s.error());
        }
        Statement update(c.db(),
            "UPDATE card SET stability = ?, difficulty = ?, last_review = ?, interval = ?, due = ?, reps = "
            "?, "
            "lapses = ? WHERE id = ?");
        if (!update.ok())
            c.fail(update.error());
        // The sort keeps each card's grades together. The inner loop moves i to the first grade of
        // the next card.
        for (std::size_t i = 0; i < grades.size();) {
            const qint64 id = grades[i].card;
            // Each card is rebuilt from a default fsrs::Card, so whatever its row held before has
            // no effect.
            fsrs::Card card;
            qint64 reps = 0, lapses = 0;
            const auto key = keys.find(id);
            for (; i < grades.size() && grades[i].card == id; ++i) {
                const Grade &g = grades[i];
                const bool last = i + 1 == grades.size() || grades[i + 1].card != id;
                // Only the last grade's interval is kept: only its draw matters.
                std::function<double()> random;
                if (fuzz && last && key != keys.end()) {
                    const double draw = drawFor(key->second, g.time);
                    random = [draw] { return draw; };
                }
                // Again counts as a lapse only once the card has been reviewed. For example,
                // Again, Good, Again gives reps 3 and lapses 1.
                lapses += g.rating == 1 && card.reviewed ? 1 : 0;
                card = scheduler.review(card, static_cast<fsrs::Rating>(g.rating), g.time, random);
                ++reps;
            }
            update.bind(1, card.stability).bind(2, card.difficulty).bind(3, card.lastReviewMs);
            update.bind(4, qint64(card.intervalDays))
                .bind(5, card.dueMs)
                .bind(6, reps)
                .bind(7, lapses)
                .bind(8, id);
            if (update.step() != SQLITE_DONE)
                c.fail(update.error());
            update.reset();
            // Progress is reported once per card as the share of grades handled. Returning false
            // rolls back every card already written.
            if (progress && !progress(double(i) / double(grades.size()))) {
                c.exec("ROLLBACK");
                return false;
            }
        }
        c.exec("COMMIT");
        return true;
    } catch (...) {
        // Autocommit is off only while the transaction is open, so ROLLBACK is sent only when
        // there is something to undo.
        if (sqlite3_get_autocommit(c.db()) == 0)
            sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace parlova::learning
