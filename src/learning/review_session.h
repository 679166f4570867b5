#pragma once
// One review: the questions due now, graded one after another. A plain
// class the quiz window drives (no widgets): start() builds the queue,
// current() is the question to show, grade() commits a grade to the
// progress file and moves on, and summary() is what the character says when
// nothing more is due.
//
// The queue holds the questions whose due time has come (by section, then
// by due time), then questions never graded, up to newPerDay a day. A
// question graded Again goes back into the queue a few questions later, so
// it comes back before the review ends. The grade buttons show the interval
// each grade would give; the same draw of fuzz is used for the grade.

#include "learning/fsrs.h"
#include "learning/progress_key.h"

#include <QHashFunctions>
#include <algorithm>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace parlova::learning {

class ProgressStore;

struct ReviewQuestion {
    QuestionKey key;
    int position { 0 }; // 0-based place in its section's ID order
    QString question;
    QString answer;
};

class ReviewSession {
public:
    struct Options {
        int newPerDay = 20; // questions never graded that join a day's reviews
        int againGap = 3; // questions between an Again and its return
        bool fuzz = true;
    };

    ReviewSession(ProgressStore &store, qint64 bank, fsrs::Scheduler scheduler, Options options);
    ReviewSession(ProgressStore &store, qint64 bank, fsrs::Scheduler scheduler)
        : ReviewSession(store, bank, scheduler, Options {})
    {
    }

    // `questions`: every question in the review's scope, sections in order.
    // dayStartMs: the start of the learner's day (new questions per day), a
    // time the scheduler's days count as the first of that day.
    void start(std::vector<ReviewQuestion> questions, qint64 nowMs, qint64 dayStartMs);
    // The same over questions the caller keeps (a bank read once, reviewed
    // many times): nothing of them is copied before the first question.
    void start(std::shared_ptr<const std::vector<ReviewQuestion>> questions, qint64 nowMs, qint64 dayStartMs);

    // The question to show; nullptr when nothing more is due.
    const ReviewQuestion *current() const
    {
        if (!built_)
            return &*first_;
        return queue_.empty() ? nullptr : &queue_.front();
    }
    std::size_t remaining() const
    {
        complete();
        return queue_.size();
    }
    // start() finds the first due question through the due index and leaves
    // the rest of the queue for later: this builds it (every other call that
    // needs it does so too). The queue is the same either way.
    void complete() const;
    int reviewed() const { return reviewed_; }

    // Intervals in days that Again, Hard, Good and Easy would give `key`
    // now; after a question's first grade Hard < Good < Easy.
    std::array<int, 4> intervals(const QuestionKey &key, qint64 nowMs) const;

    // Commits a grade for the question (the current one, or another the
    // learner moved to) and moves on. Throws AppError when the progress file
    // cannot take it; the queue is then unchanged. A disk with no room is
    // the exception: the grade is kept in memory (unsaved()) and the review
    // moves on; grades kept so are written, in order and with the draws
    // they were given, before the next grade is (or by writeUnsaved()).
    fsrs::Card grade(const ReviewQuestion &question, fsrs::Rating rating, qint64 nowMs);
    // Grades kept in memory for want of room on the disk.
    std::size_t unsaved() const { return unsaved_.size(); }
    // Writes the grades kept in memory; true when none is left. Throws
    // AppError for a failure other than a full disk.
    bool writeUnsaved();
    // Drops the current question without a grade (it is no longer in the bank).
    void skip();

    // When the next question of the review's scope falls due after nowMs.
    std::optional<qint64> nextDue(qint64 nowMs) const;
    // "You reviewed N questions. The next question is due ..." in the
    // program's words, with local times.
    QString summary(qint64 nowMs) const;

    const fsrs::Card *stored(const QuestionKey &key) const;

private:
    double fuzzFor(const QuestionKey &key) const;
    bool findFirstDue(const std::vector<ReviewQuestion> &questions, qint64 nowMs);
    void build();

    ProgressStore &store_;
    qint64 bank_;
    fsrs::Scheduler scheduler_;
    Options options_;
    std::deque<ReviewQuestion> queue_;
    // Calls visit with the scope index of each question of this identity
    // (one, but for a question listed twice).
    template <typename Visit>
    void forEachIndex(const std::vector<ReviewQuestion> &scope, const QString &identity, Visit visit) const
    {
        const std::size_t hash = qHash(identity);
        auto it = std::lower_bound(
            slots_.begin(), slots_.end(), std::pair<std::size_t, std::uint32_t>(hash, 0));
        for (; it != slots_.end() && it->first == hash; ++it)
            if (scope[it->second].key.identity == identity)
                visit(it->second);
    }
    void indexSections(const std::vector<ReviewQuestion> &questions);
    void indexIdentities(const std::vector<ReviewQuestion> &questions);
    bool indexed_ { false };

    // Once built: the stored card of each question of the scope (reviewed
    // false for the new ones).
    std::vector<fsrs::Card> state_;
    // The scope, kept while the session lasts; its sections in order, the
    // section of each question, and its identities' hashes with their places, sorted.
    std::shared_ptr<const std::vector<ReviewQuestion>> scope_;
    std::vector<QString> sections_;
    std::vector<int> sectionOf_;
    std::vector<std::pair<std::size_t, std::uint32_t>> slots_;
    std::unordered_map<QuestionKey, double, QuestionKeyHash> fuzz_; // one draw per question shown
    bool newLeft_ { false }; // new questions held back for another day
    // Until the queue is built: the first question, its card and the scope.
    bool built_ { true };
    std::optional<ReviewQuestion> first_;
    fsrs::Card firstCard_;
    // Grades the disk had no room for, oldest first.
    struct UnsavedGrade {
        QuestionKey key;
        fsrs::Rating rating;
        qint64 nowMs;
        std::optional<double> draw;
    };
    std::deque<UnsavedGrade> unsaved_;
    qint64 startMs_ { 0 };
    qint64 dayStartMs_ { 0 };
    int reviewed_ { 0 };
};

// "1 day", "12 days", "2 months", "1.5 years": an interval as a grade button shows it.
QString intervalText(int days);
// When a time falls: "today at 14:05", "tomorrow at 09:30", "on Wednesday
// 16 December at 08:00", with the year when it is not this year's.
QString dueText(qint64 dueMs, qint64 nowMs);

} // namespace parlova::learning
