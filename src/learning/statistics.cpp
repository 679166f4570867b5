/*
 * Works out the statistics window's figures for one bank in three passes. The first pass reads the
 * `day` table's totals over the last 12 weeks and 30 days and adds them into per-day grade counts
 * and per-week retention counts. The second pass matches each stored card to the present questions
 * by identity, through a vector of identity hashes sorted so that it can be binary searched. The
 * third pass counts new, learning and known questions per section, and puts each reviewed card's
 * due time into one of the next 30 learner days. With a negative bank the first two passes are
 * skipped, so every question counts as new and every count per day stays zero.
 */
#include "learning/statistics.h"

#include "learning/learner_days.h"
#include "learning/progress_store.h"
#include "learning/review_session.h"

#include <QDate>
#include <sqlcipher/sqlite3.h>
#include <algorithm>

namespace parlova::learning {

namespace {

// count(*) or grouped counts over a time range of one bank's grades.
class Counter {
public:
    // If preparing fails, sqlite3_prepare_v2 leaves stmt_ null; run then hands that null back, and
    // the caller's loop checks for it before stepping.
    Counter(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Counter() { sqlite3_finalize(stmt_); }
    Counter(const Counter &) = delete;
    Counter &operator=(const Counter &) = delete;
    sqlite3_stmt *run(qint64 bank, qint64 from, qint64 to)
    {
        // The reset comes before binding, so run can be called again on the same statement with a
        // new range.
        sqlite3_reset(stmt_);
        // The parameters are bound in order as bank, from and to, which matches the three
        // placeholders of the SQL text.
        sqlite3_bind_int64(stmt_, 1, bank);
        sqlite3_bind_int64(stmt_, 2, from);
        sqlite3_bind_int64(stmt_, 3, to);
        return stmt_;
    }

private:
    sqlite3_stmt *stmt_ { nullptr };
};

} // namespace

Statistics computeStatistics(const ProgressStore &store, qint64 bank, const std::vector<SectionQuestions> &sections,
    qint64 nowMs, const LearnerDays &days)
{
    Statistics out;
    // Days are the learner's, each named by the date it begins on.
    const QDate today = QDate::fromJulianDay(days.dayOf(nowMs));
    // Turns a date that names a learner day into that day's start in milliseconds, so days that do
    // not begin at midnight still fall into the right windows.
    const auto dayStart = [&](const QDate &date) { return days.startOf(date.toJulianDay()); };
    out.todayStartMs = dayStart(today);
    // Both vectors are filled with zeros at their fixed size, so a day with no row or no due card
    // shows as 0.
    out.reviewsPerDay.assign(kStatisticsDays, 0);
    out.duePerDay.assign(kStatisticsDays, 0);

    // Grades per day and retention per week from the day totals.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    // Goes back 11 weeks before this Monday, so weeks[0] is the oldest week and weeks[11] is the
    // current one.
    const QDate firstWeek = monday.addDays(-7 * (kStatisticsWeeks - 1));
    // Goes back 29 days, so today's count lands at index 29, the last of the 30.
    const QDate firstDay = today.addDays(1 - kStatisticsDays);
    for (int i = 0; i < kStatisticsWeeks; ++i) {
        Statistics::Week week;
        week.startMs = dayStart(firstWeek.addDays(7 * i));
        out.weeks.push_back(week);
    }
    if (bank >= 0) {
        Counter days(store.handle(),
            "SELECT day, reviews, known, known_recalled, learning, learning_recalled FROM day "
            "WHERE bank = ? AND day >= ? AND day <= ?");
        // The query starts at the earlier of the two window starts, so one query serves both
        // windows. The day column is compared with Julian day numbers, the same numbering as the
        // bounds.
        sqlite3_stmt *s = days.run(bank, std::min(firstWeek, firstDay).toJulianDay(), today.toJulianDay());
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            const qint64 day = sqlite3_column_int64(s, 0);
            // A row older than firstDay still counts toward its week. Example: today minus 29 days
            // maps to index 0.
            if (day >= firstDay.toJulianDay())
                out.reviewsPerDay[std::size_t(day - firstDay.toJulianDay())] += sqlite3_column_int(s, 1);
            if (day >= firstWeek.toJulianDay()) {
                // Example: a day 15 days after firstWeek gives 15 / 7 = 2, which is the third
                // week.
                Statistics::Week &week = out.weeks[std::size_t((day - firstWeek.toJulianDay()) / 7)];
                week.knownReviews += sqlite3_column_int(s, 2);
                week.knownRecalled += sqlite3_column_int(s, 3);
                week.learningReviews += sqlite3_column_int(s, 4);
                week.learningRecalled += sqlite3_column_int(s, 5);
            }
        }
    }

    // The stored card of each present question (reviewed false: new),
    // found by its identity wherever it was graded, through the keys'
    // hashes in order rather than a hash table: 100,000 lookups scattered
    // over a node per key cost more than the whole rest of the window.
    struct Slot {
        std::size_t hash;
        std::uint32_t section;
        std::uint32_t index;
        // Only the hash is compared, so equal_range with a probe whose section and index are 0
        // still finds every slot that has that hash.
        bool operator<(const Slot &o) const { return hash < o.hash; }
    };
    std::vector<Slot> ordered;
    std::vector<std::vector<fsrs::Card>> found(sections.size());
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const std::vector<QuestionKey> &keys = sections[s].questions;
        for (std::size_t i = 0; i < keys.size(); ++i)
            ordered.push_back({ qHash(keys[i].identity), std::uint32_t(s), std::uint32_t(i) });
        found[s].resize(keys.size());
    }
    // This sort must come before the equal_range calls below, because they need the slots ordered
    // by hash.
    std::sort(ordered.begin(), ordered.end());
    if (bank >= 0) {
        for (const StoredCard &stored : store.cards(bank)) {
            const Slot wanted { qHash(stored.key.identity), 0, 0 };
            const auto [from, to] = std::equal_range(ordered.begin(), ordered.end(), wanted);
            for (auto it = from; it != to; ++it)
                if (sections[it->section].questions[it->index].identity == stored.key.identity)
                    found[it->section][it->index] = stored.card;
        }
    }
    std::vector<qint64> bounds;
    for (int i = 1; i <= kStatisticsDays; ++i)
        bounds.push_back(dayStart(today.addDays(i)));
    for (std::size_t s = 0; s < sections.size(); ++s) {
        Statistics::Section counts;
        counts.title = sections[s].title;
        for (const fsrs::Card &card : found[s]) {
            if (!card.reviewed) {
                ++counts.fresh;
                continue;
            }
            (stageOf(card) == Stage::Known ? counts.known : counts.learning) += 1;
            // Counts the bounds at or before dueMs. A card due before tomorrow's start, overdue
            // ones included, gets 0 (today); a card due exactly at tomorrow's start gets 1; a card
            // due 30 or more days ahead gets 30 and is dropped.
            const auto day = std::upper_bound(bounds.begin(), bounds.end(), card.dueMs) - bounds.begin();
            if (day < kStatisticsDays)
                ++out.duePerDay[std::size_t(day)];
        }
        out.sections.push_back(counts);
    }
    return out;
}

} // namespace parlova::learning
