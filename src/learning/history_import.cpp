/*
 * Merges grades from an imported review history into the progress store inside one immediate
 * transaction. keepHistory sorts and de-duplicates the grades, groups them by question and skips
 * questions the bank does not hold. It hands each group to Writer::keep, which finds or creates
 * the card, drops grades the file already holds, replays the rest through the scheduler and writes
 * the card and review rows. Each written review also adjusts per-day totals that Writer gathers in
 * days_ and that writeDays adds to the day table at the end. Cancellation is checked between
 * questions and before commit, and it rolls everything back.
 */
#include "learning/history_import.h"

#include "learning/progress_store.h"
#include "learning/sqlite_statement.h"
#include "platform/errors.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace parlova::learning {

// The key under which the quiz grades a question: its section and the
// identity the import gave it.
QuestionKey progressKeyOf(const QString &table, const BankQuestion &question)
{
    return { table, question.identity };
}

namespace {

// A day's totals as ProgressStore::grade keeps them, as changes.
struct DayChange {
    // These are deltas, not totals: writeDays adds them to the day row, so a negative value lowers
    // a stored total.
    qint64 reviews { 0 }, known { 0 }, knownRecalled { 0 }, learning { 0 }, learningRecalled { 0 };

    // A grade counts under the stage the card had before it, and a New prior changes neither pair.
    // A sign of -1 takes back a stored grade's share and +1 adds one. For example, a held Good
    // first counted as Learning and now replayed as Known lowers learning and learningRecalled by
    // 1 and raises known and knownRecalled by 1.
    void count(Stage prior, fsrs::Rating rating, qint64 sign)
    {
        const qint64 recalled = rating == fsrs::Rating::Again ? 0 : 1;
        if (prior == Stage::Known) {
            known += sign;
            knownRecalled += sign * recalled;
        } else if (prior == Stage::Learning) {
            learning += sign;
            learningRecalled += sign * recalled;
        }
    }
};

// A grade of one question while it is replayed: one the file holds
// (review row id, its stage before, its draw of fuzz) or one the history
// brings (id 0).
struct Entry {
    // Nonzero only for rows already in the file: writeReviews updates those and inserts the rest.
    qint64 review { 0 };
    qint64 timeMs { 0 };
    fsrs::Rating rating { fsrs::Rating::Good };
    Stage storedPrior { Stage::New };
    // -1 means no stored draw. Other values are thousandths, so 250 replays as the draw 0.25.
    int fuzz { -1 };
    int intervalDays { 0 }; // as the history gave it; 0: as the scheduler works it out
};

class Writer {
public:
    Writer(ProgressStore &store, qint64 bank, const fsrs::Scheduler &scheduler)
        : store_(store)
        , db_(store.handle())
        , bank_(bank)
        , scheduler_(scheduler)
        , journaled_(Statement(db_, "SELECT fuzz FROM review LIMIT 0").ok())
        , findCard_(db_,
              "SELECT id, stability, difficulty, last_review, interval, due, reps, lapses FROM card "
              "WHERE bank = ? AND identity = ?")
        , existing_(db_,
              journaled_ ? "SELECT id, time, rating, prior, fuzz FROM review WHERE card = ?"
                         : "SELECT id, time, rating, prior, -1 FROM review WHERE card = ?")
        , insertCard_(db_,
              "INSERT INTO card(bank, section, identity, stability, difficulty, last_review, "
              "interval, due, reps, lapses) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        , updateCard_(db_,
              "UPDATE card SET stability = ?, difficulty = ?, last_review = ?, interval = ?, due = ?, "
              "reps = ?, lapses = ? WHERE id = ?")
        // Not in any journal yet (device NULL), without fuzz: the next
        // merge writes them to this device's journal as they are.
        , insertReview_(db_,
              journaled_
                  ? "INSERT INTO review(bank, card, time, rating, prior, stability, difficulty, interval, "
                    "fuzz) VALUES(?, ?, ?, ?, ?, ?, ?, ?, -1)"
                  : "INSERT INTO review(bank, card, time, rating, prior, stability, difficulty, interval) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        , updateReview_(
              db_, "UPDATE review SET prior = ?, stability = ?, difficulty = ?, interval = ? WHERE id = ?")
    {
        // Any statement that failed to prepare stops the import before anything is written.
        for (const Statement *s :
            { &findCard_, &existing_, &insertCard_, &updateCard_, &insertReview_, &updateReview_ })
            if (!s->ok())
                fail(s->error());
    }

    // Keeps one question's new grades (in time order); returns how many
    // were kept, `known` counting those the file held already.
    qint64 keep(const QuestionKey &key, std::vector<Entry> fresh, qint64 &known)
    {
        // The card is looked up by bank and identity only; the section is written just on insert.
        findCard_.reset().bind(1, bank_).bind(2, key.identity);
        const int rc = findCard_.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(findCard_.error());
        // With no card yet, the grades replay from a fresh card and every one of them is inserted.
        if (rc == SQLITE_DONE) {
            const Replayed r = replay(fresh, {}, 0, 0);
            insertCard_.reset().bind(1, bank_).bind(2, key.section).bind(3, key.identity);
            bindCard(insertCard_, 4, r.card).bind(9, r.reps).bind(10, r.lapses);
            if (insertCard_.step() != SQLITE_DONE)
                fail(insertCard_.error());
            // The new card's row id, read right after its insert, links the reviews to it.
            writeReviews(sqlite3_last_insert_rowid(db_), r.entries);
            return qint64(fresh.size());
        }
        const qint64 cardId = findCard_.integer(0);
        fsrs::Card stored;
        // A stored row counts as reviewed, so an Again among the new grades counts as a lapse.
        stored.reviewed = true;
        stored.stability = findCard_.real(1);
        stored.difficulty = findCard_.real(2);
        stored.lastReviewMs = findCard_.integer(3);
        stored.intervalDays = int(findCard_.integer(4));
        stored.dueMs = findCard_.integer(5);
        const qint64 reps = findCard_.integer(6);
        const qint64 lapses = findCard_.integer(7);

        std::vector<Entry> held;
        existing_.reset().bind(1, cardId);
        int step;
        while ((step = existing_.step()) == SQLITE_ROW)
            held.push_back({ existing_.integer(0), existing_.integer(1), fsrs::Rating(existing_.integer(2)),
                Stage(existing_.integer(3)), existing_.isNull(4) ? -1 : int(existing_.integer(4)) });
        if (step != SQLITE_DONE)
            fail(existing_.error());
        const auto before = fresh.size();
        // A new grade with the same time and rating as a held one is the same grade and is
        // dropped; `known` counts how many were dropped.
        std::erase_if(fresh, [&](const Entry &e) {
            return std::any_of(held.begin(), held.end(),
                [&](const Entry &h) { return h.timeMs == e.timeMs && h.rating == e.rating; });
        });
        known += qint64(before - fresh.size());
        if (fresh.empty())
            return 0;

        Replayed r;
        // fresh is in time order from keepHistory's sort, so its first entry is its earliest. When
        // that is at or after the last review, only the new grades are replayed and the held
        // review rows stay as written.
        if (fresh.front().timeMs >= stored.lastReviewMs) {
            // After every grade it has: the card goes on from where it is.
            r = replay(fresh, stored, reps, lapses);
        } else {
            // Some come before: its grades are worked out again in time order.
            std::vector<Entry> all = held;
            all.insert(all.end(), fresh.begin(), fresh.end());
            // The stable sort keeps held grades ahead of new ones with the same time. Replaying
            // from a default card with zero counts then recomputes reps, lapses and every held
            // review's row.
            std::stable_sort(
                all.begin(), all.end(), [](const Entry &a, const Entry &b) { return a.timeMs < b.timeMs; });
            r = replay(all, {}, 0, 0);
        }
        updateCard_.reset();
        bindCard(updateCard_, 1, r.card).bind(6, r.reps).bind(7, r.lapses).bind(8, cardId);
        if (updateCard_.step() != SQLITE_DONE)
            fail(updateCard_.error());
        writeReviews(cardId, r.entries);
        // Only new grades count as kept, even when held ones were rewritten.
        return qint64(fresh.size());
    }

    void writeDays()
    {
        // The insert creates a zero row for a day not yet present, so the UPDATE always finds one.
        Statement open(db_, "INSERT OR IGNORE INTO day VALUES(?, ?, 0, 0, 0, 0, 0)");
        Statement add(db_,
            "UPDATE day SET reviews = reviews + ?, known = known + ?, known_recalled = known_recalled + ?, "
            "learning = learning + ?, learning_recalled = learning_recalled + ? WHERE bank = ? AND day = ?");
        if (!open.ok() || !add.ok())
            fail(open.ok() ? add.error() : open.error());
        for (const auto &[day, d] : days_) {
            if (open.reset().bind(1, bank_).bind(2, day).step() != SQLITE_DONE)
                fail(open.error());
            add.reset().bind(1, d.reviews).bind(2, d.known).bind(3, d.knownRecalled).bind(4, d.learning);
            add.bind(5, d.learningRecalled).bind(6, bank_).bind(7, day);
            if (add.step() != SQLITE_DONE)
                fail(add.error());
        }
    }

    [[noreturn]] void fail(const QString &cause) const
    {
        throw AppError(err::CannotOpenStore, progressProblem(store_.path(), cause));
    }

private:
    struct Worked {
        Entry entry;
        Stage prior;
        fsrs::Card after;
    };
    struct Replayed {
        fsrs::Card card;
        qint64 reps { 0 };
        qint64 lapses { 0 };
        std::vector<Worked> entries;
    };

    // The grades in order from `start`, as ProgressStore::grade works each
    // out; a held grade keeps the draw of fuzz it was given.
    Replayed replay(const std::vector<Entry> &entries, const fsrs::Card &start, qint64 reps, qint64 lapses)
    {
        // reps and lapses start from the caller's counts, so continuing from a stored card adds to
        // them.
        Replayed r { start, reps, lapses, {} };
        r.entries.reserve(entries.size());
        for (const Entry &e : entries) {
            std::function<double()> draw;
            // A held grade replays with the draw it had. New grades pass an empty function.
            if (e.fuzz >= 0)
                draw = [f = e.fuzz] { return f / 1000.0; };
            fsrs::Card after = scheduler_.review(r.card, e.rating, e.timeMs, draw);
            // A history grade that gave its own interval keeps it: the scheduler's interval and
            // due time are replaced, with the due time counted from the grade's time through
            // days().
            if (e.fuzz < 0 && e.intervalDays > 0) {
                after.intervalDays = e.intervalDays;
                after.dueMs = scheduler_.days().dueAt(e.timeMs, e.intervalDays);
            }
            // This tests the card before this grade, so a first Again on a fresh card is not a
            // lapse.
            r.lapses += e.rating == fsrs::Rating::Again && r.card.reviewed ? 1 : 0;
            r.entries.push_back({ e, stageOf(r.card), after });
            r.card = after;
        }
        r.reps += qint64(entries.size());
        return r;
    }

    Statement &bindCard(Statement &s, int first, const fsrs::Card &c)
    {
        // Binds five consecutive parameters from `first`. The insert uses 4 to 8, after bank,
        // section and identity; the update uses 1 to 5.
        return s.bind(first, c.stability)
            .bind(first + 1, c.difficulty)
            .bind(first + 2, c.lastReviewMs)
            .bind(first + 3, qint64(c.intervalDays))
            .bind(first + 4, c.dueMs);
    }

    void writeReviews(qint64 cardId, const std::vector<Worked> &worked)
    {
        for (const Worked &w : worked) {
            // operator[] creates a zero DayChange the first time a day is used.
            DayChange &day = days_[scheduler_.days().dayOf(w.entry.timeMs)];
            if (w.entry.review == 0) {
                insertReview_.reset().bind(1, bank_).bind(2, cardId).bind(3, w.entry.timeMs);
                insertReview_.bind(4, qint64(w.entry.rating))
                    .bind(5, qint64(w.prior))
                    .bind(6, w.after.stability);
                insertReview_.bind(7, w.after.difficulty).bind(8, qint64(w.after.intervalDays));
                if (insertReview_.step() != SQLITE_DONE)
                    fail(insertReview_.error());
                // Only inserted grades raise the review count, since a held grade was counted when
                // it was first stored.
                ++day.reviews;
                day.count(w.prior, w.entry.rating, 1);
            } else {
                updateReview_.reset()
                    .bind(1, qint64(w.prior))
                    .bind(2, w.after.stability)
                    .bind(3, w.after.difficulty);
                updateReview_.bind(4, qint64(w.after.intervalDays)).bind(5, w.entry.review);
                if (updateReview_.step() != SQLITE_DONE)
                    fail(updateReview_.error());
                // A rewritten grade swaps its old stage's share for its new one, because a full
                // replay may give it a different prior.
                day.count(w.entry.storedPrior, w.entry.rating, -1);
                day.count(w.prior, w.entry.rating, 1);
            }
        }
    }

    ProgressStore &store_;
    sqlite3 *db_;
    qint64 bank_;
    const fsrs::Scheduler &scheduler_;
    bool journaled_;
    Statement findCard_, existing_, insertCard_, updateCard_, insertReview_, updateReview_;
    std::map<qint64, DayChange> days_;
};

struct Cancelled { };

} // namespace

QStringList HistoryKept::lines() const
{
    // For example, grades 5, questions 1 and known 2 read "Progress: 5 grades of 1 question kept
    // from the review history; 2 kept before."
    if (cancelled)
        return { QStringLiteral("The review history was not kept: the import was cancelled.") };
    QString line = QStringLiteral("Progress: %1 grade%2 of %3 question%4 kept from the review history")
                       .arg(grades)
                       .arg(grades == 1 ? "" : "s")
                       .arg(questions)
                       .arg(questions == 1 ? "" : "s");
    if (known > 0)
        line += QStringLiteral("; %1 kept before").arg(known);
    if (unknownQuestions > 0)
        line += QStringLiteral("; %1 for questions the bank does not hold").arg(unknownQuestions);
    return { line + u'.' };
}

HistoryKept keepHistory(ProgressStore &store, const QString &bankIdentity,
    const std::vector<const BankSection *> &sections, std::vector<HistoryGrade> grades,
    const fsrs::Scheduler &scheduler, const std::function<bool()> &cancelled)
{
    HistoryKept kept;
    // With no grades, all counts are zero and no transaction is opened.
    if (grades.empty())
        return kept;
    // Keyed by identity alone, so questions without one receive no history. A later section's
    // question replaces an earlier one with the same identity.
    QHash<QString, QuestionKey> keys;
    for (const BankSection *s : sections)
        for (const BankQuestion &q : s->questions)
            if (!q.identity.isEmpty())
                keys.insert(q.identity, progressKeyOf(s->table, q));
    // Each question's grades together, in time order; the same grade given
    // twice (a package holding a collection twice) is one.
    std::sort(grades.begin(), grades.end(), [](const HistoryGrade &a, const HistoryGrade &b) {
        return std::tie(a.question, a.timeMs, a.rating) < std::tie(b.question, b.timeMs, b.rating);
    });
    // After the sort, exact duplicates sit next to each other, so unique removes all of them.
    grades.erase(std::unique(grades.begin(), grades.end(),
                     [](const HistoryGrade &a, const HistoryGrade &b) {
                         return a.question == b.question && a.timeMs == b.timeMs && a.rating == b.rating;
                     }),
        grades.end());

    sqlite3 *db = store.handle();
    const auto exec = [&](const char *sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw AppError(
                err::CannotOpenStore, progressProblem(store.path(), QString::fromUtf8(sqlite3_errmsg(db))));
    };
    // IMMEDIATE takes the write lock before the first read, so no grade can land between looking
    // up a card and writing it.
    exec("BEGIN IMMEDIATE");
    try {
        // Built inside the try, so a failed prepare also rolls back.
        Writer writer(store, store.bankNumber(bankIdentity), scheduler);
        std::vector<Entry> entries;
        for (std::size_t at = 0; at < grades.size();) {
            if (cancelled && cancelled())
                throw Cancelled {};
            std::size_t end = at;
            while (end < grades.size() && grades[end].question == grades[at].question)
                ++end;
            const auto key = keys.constFind(grades[at].question);
            if (key == keys.constEnd()) {
                // Counted per grade, not per question.
                kept.unknownQuestions += qint64(end - at);
                at = end;
                continue;
            }
            entries.clear();
            for (std::size_t k = at; k < end; ++k)
                entries.push_back(
                    { 0, grades[k].timeMs, grades[k].rating, Stage::New, -1, grades[k].intervalDays });
            // keep may drop entries that are already held, and kept.known grows by those.
            const qint64 n = writer.keep(*key, entries, kept.known);
            kept.grades += n;
            kept.questions += n > 0 ? 1 : 0;
            at = end;
        }
        // Day totals are written once, after every question, from the changes all keep calls
        // gathered.
        writer.writeDays();
        if (cancelled && cancelled())
            throw Cancelled {};
        exec("COMMIT");
    } catch (const Cancelled &) {
        // Cancelled is thrown only after BEGIN, so the transaction is open here. The counts
        // gathered so far are discarded.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return HistoryKept { .cancelled = true };
    } catch (...) {
        if (sqlite3_get_autocommit(db) == 0)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return kept;
}

} // namespace parlova::learning
