#include "learning/review_session.h"

#include "learning/progress_store.h"
#include "platform/errors.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>

namespace parlova::learning {

namespace {

// The scheduler's fuzz: a grade's own draw, kept so that a grade written
// later comes out as it was shown.
std::function<double()> drawn(std::optional<double> draw)
{
    if (!draw)
        return {};
    return [d = *draw] { return d; };
}

} // namespace

ReviewSession::ReviewSession(ProgressStore &store, qint64 bank, fsrs::Scheduler scheduler, Options options)
    : store_(store)
    , bank_(bank)
    , scheduler_(scheduler)
    , options_(options)
{
}

void ReviewSession::start(std::vector<ReviewQuestion> questions, qint64 nowMs, qint64 dayStartMs)
{
    start(std::make_shared<const std::vector<ReviewQuestion>>(std::move(questions)), nowMs, dayStartMs);
}

void ReviewSession::start(
    std::shared_ptr<const std::vector<ReviewQuestion>> questions, qint64 nowMs, qint64 dayStartMs)
{
    queue_.clear();
    state_.clear();
    sections_.clear();
    slots_.clear();
    sectionOf_.clear();
    fuzz_.clear();
    reviewed_ = 0;
    dayStartMs_ = dayStartMs;
    startMs_ = nowMs;
    first_.reset();
    built_ = true;
    scope_ = std::move(questions);
    indexed_ = false;
    indexSections(*scope_);
    if (findFirstDue(*scope_, nowMs)) {
        built_ = false;
        return;
    }
    build();
}

void ReviewSession::indexIdentities(const std::vector<ReviewQuestion> &questions)
{
    if (indexed_)
        return;
    indexed_ = true;
    // Sorted (hash of identity, place) pairs rather than a hash table: its
    // scattered nodes cost more than the rest of the queue.
    slots_.resize(questions.size());
    for (std::size_t i = 0; i < questions.size(); ++i)
        slots_[i] = { qHash(questions[i].key.identity), std::uint32_t(i) };
    std::sort(slots_.begin(), slots_.end());
}

void ReviewSession::indexSections(const std::vector<ReviewQuestion> &questions)
{
    // Sections keep the order they come in; a bank's questions share their
    // section's string, so most compare by address.
    sectionOf_.resize(questions.size());
    int last = -1;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const QString &name = questions[i].key.section;
        if (last < 0
            || (sections_[std::size_t(last)].constData() != name.constData() && sections_[std::size_t(last)] != name)) {
            const auto known = std::find(sections_.begin(), sections_.end(), name);
            last = int(known - sections_.begin());
            if (known == sections_.end())
                sections_.push_back(name);
        }
        sectionOf_[i] = last;
    }
}

// The first question of the queue build() makes when some stored card is
// due: the first section in scope with a due card of a present question,
// its longest overdue card, the first of equal due times in the scope's
// order. Walks the due index a section at a time; false when no due card
// belongs to a present question (the queue then starts with new questions).
bool ReviewSession::findFirstDue(const std::vector<ReviewQuestion> &questions, qint64 nowMs)
{
    // The due cards come a few at a time (those of one due time): each few
    // is looked for in its section's questions one by one, which costs far
    // less than indexing every identity of the scope; a large few, or many
    // cards of questions no longer in the scope, take the index.
    constexpr std::size_t kFewCards = 8;
    constexpr int kScans = 4;
    int scans = 0;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        std::optional<std::size_t> best;
        std::vector<StoredCard> few;
        const auto settle = [&] {
            if (few.empty())
                return;
            const auto consider = [&](std::uint32_t index, const StoredCard &stored) {
                if (sectionOf_[index] != int(s) || (best && index >= *best))
                    return;
                best = index;
                firstCard_ = stored.card;
            };
            if (few.size() > kFewCards || ++scans > kScans) {
                indexIdentities(questions);
                for (const StoredCard &stored : few)
                    forEachIndex(questions, stored.key.identity, [&](std::uint32_t i) { consider(i, stored); });
            } else {
                for (std::size_t i = 0; i < questions.size(); ++i) {
                    if (sectionOf_[i] != int(s))
                        continue;
                    const QString &identity = questions[i].key.identity;
                    for (const StoredCard &stored : few)
                        if (stored.key.identity == identity)
                            consider(std::uint32_t(i), stored);
                }
            }
            few.clear();
        };
        store_.visitDue(bank_, sections_[s], nowMs, [&](const StoredCard &stored) {
            if (!few.empty() && stored.card.dueMs != few.front().card.dueMs) {
                settle();
                if (best)
                    return false;
            }
            few.push_back(stored);
            return true;
        });
        settle();
        if (best) {
            first_ = questions[*best];
            return true;
        }
    }
    return false;
}

void ReviewSession::complete() const
{
    if (!built_)
        const_cast<ReviewSession *>(this)->build();
}

void ReviewSession::build()
{
    const std::vector<ReviewQuestion> &questions = *scope_;
    built_ = true;
    const qint64 nowMs = startMs_;
    const qint64 dayStartMs = dayStartMs_;
    // Every question in scope, with its stored card where it has one,
    // wherever the card was last graded.
    state_.assign(questions.size(), fsrs::Card {});
    indexIdentities(questions);
    const std::vector<int> &sectionOf = sectionOf_;
    for (const StoredCard &stored : store_.cards(bank_))
        forEachIndex(questions, stored.key.identity, [&](std::uint32_t at) { state_[at] = stored.card; });

    struct Due {
        int section;
        qint64 due;
        std::size_t index;
    };
    std::vector<Due> due;
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const fsrs::Card &card = state_[i];
        if (!card.reviewed)
            fresh.push_back(i);
        else if (card.dueMs <= nowMs)
            due.push_back({ sectionOf[i], card.dueMs, i });
    }
    std::stable_sort(due.begin(), due.end(),
        [](const Due &a, const Due &b) { return a.section != b.section ? a.section < b.section : a.due < b.due; });
    for (const Due &d : due)
        queue_.push_back(questions[d.index]);
    const qint64 allowed
        = std::max<qint64>(0, options_.newPerDay - store_.firstGradeCount(bank_, dayStartMs));
    const std::size_t taken = std::min<std::size_t>(fresh.size(), std::size_t(allowed));
    for (std::size_t k = 0; k < taken; ++k)
        queue_.push_back(questions[fresh[k]]);
    newLeft_ = taken < fresh.size() && options_.newPerDay > 0;
    // The question already shown stays first, whatever another copy of the
    // program graded meanwhile.
    if (first_) {
        const auto shown = std::find_if(
            queue_.begin(), queue_.end(), [&](const ReviewQuestion &q) { return q.key == first_->key; });
        if (shown == queue_.end())
            queue_.push_front(*first_);
        else
            std::rotate(queue_.begin(), shown, shown + 1);
        first_.reset();
    }
}

const fsrs::Card *ReviewSession::stored(const QuestionKey &key) const
{
    if (!built_ && key == first_->key)
        return &firstCard_;
    complete();
    const fsrs::Card *found = nullptr;
    forEachIndex(*scope_, key.identity, [&](std::uint32_t at) {
        if (state_[at].reviewed)
            found = &state_[at];
    });
    return found;
}

double ReviewSession::fuzzFor(const QuestionKey &key) const
{
    auto &fuzz = const_cast<std::unordered_map<QuestionKey, double, QuestionKeyHash> &>(fuzz_);
    const auto [it, made] = fuzz.try_emplace(key, 0.0);
    // In whole thousandths, as the grade keeps it, so the buttons promise
    // exactly what the grade gives.
    if (made)
        it->second = fuzzThousandths(QRandomGenerator::global()->generateDouble()) / 1000.0;
    return it->second;
}

std::array<int, 4> ReviewSession::intervals(const QuestionKey &key, qint64 nowMs) const
{
    const fsrs::Card *card = stored(key);
    std::function<double()> random;
    if (options_.fuzz) {
        const double draw = fuzzFor(key);
        random = [draw] { return draw; };
    }
    const std::array<fsrs::Card, 4> next = scheduler_.preview(card ? *card : fsrs::Card {}, nowMs, random);
    return { next[0].intervalDays, next[1].intervalDays, next[2].intervalDays, next[3].intervalDays };
}

fsrs::Card ReviewSession::grade(const ReviewQuestion &question, fsrs::Rating rating, qint64 nowMs)
{
    // A copy: the question may be the one current() points to, which
    // building the queue moves.
    const ReviewQuestion graded = question;
    complete();
    std::optional<double> draw;
    if (options_.fuzz)
        draw = fuzzFor(graded.key);
    fsrs::Card after;
    bool stored = false;
    if (writeUnsaved()) {
        try {
            after = store_.grade(bank_, graded.key, rating, nowMs, scheduler_, drawn(draw));
            stored = true;
        } catch (const AppError &e) {
            if (e.number() != err::DiskFull)
                throw;
        }
    }
    if (!stored) {
        // No room: the same grade worked out in memory, to be written later.
        fsrs::Card before;
        forEachIndex(*scope_, graded.key.identity, [&](std::uint32_t at) { before = state_[at]; });
        after = scheduler_.review(before, rating, nowMs, drawn(draw));
        unsaved_.push_back({ graded.key, rating, nowMs, draw });
    }
    forEachIndex(*scope_, graded.key.identity, [&](std::uint32_t at) { state_[at] = after; });
    // A fresh draw the next time the question shows.
    fuzz_.erase(graded.key);
    ++reviewed_;

    if (!queue_.empty() && queue_.front().key == graded.key)
        queue_.pop_front();
    else
        std::erase_if(queue_, [&](const ReviewQuestion &q) { return q.key == graded.key; });
    if (rating == fsrs::Rating::Again) {
        const std::size_t at = std::min<std::size_t>(std::size_t(std::max(0, options_.againGap)), queue_.size());
        queue_.insert(queue_.begin() + std::ptrdiff_t(at), graded);
    }
    return after;
}

bool ReviewSession::writeUnsaved()
{
    while (!unsaved_.empty()) {
        const UnsavedGrade &g = unsaved_.front();
        try {
            store_.grade(bank_, g.key, g.rating, g.nowMs, scheduler_, drawn(g.draw));
        } catch (const AppError &e) {
            if (e.number() == err::DiskFull)
                return false;
            throw;
        }
        unsaved_.pop_front();
    }
    return true;
}

void ReviewSession::skip()
{
    complete();
    if (!queue_.empty())
        queue_.pop_front();
}

std::optional<qint64> ReviewSession::nextDue(qint64 nowMs) const
{
    complete();
    std::optional<qint64> next;
    for (const fsrs::Card &card : state_) {
        if (card.reviewed && card.dueMs > nowMs && (!next || card.dueMs < *next))
            next = card.dueMs;
    }
    if (newLeft_) {
        // The start of the learner's next day.
        const qint64 tomorrow = scheduler_.days().dueAt(dayStartMs_, 1);
        if (!next || tomorrow < *next)
            next = std::max(tomorrow, nowMs + 1);
    }
    return next;
}

QString ReviewSession::summary(qint64 nowMs) const
{
    QString text = reviewed_ == 1 ? QStringLiteral("You reviewed 1 question.")
                                  : QStringLiteral("You reviewed %1 questions.").arg(reviewed_);
    if (const auto next = nextDue(nowMs))
        text += QStringLiteral(" The next question is due %1.").arg(dueText(*next, nowMs));
    else
        text += QStringLiteral(" No question is waiting for a review.");
    return QStringLiteral("Nothing more is due. ") + text;
}

QString intervalText(int days)
{
    if (days == 1)
        return QStringLiteral("1 day");
    if (days < 31)
        return QStringLiteral("%1 days").arg(days);
    const QLocale c = QLocale::c();
    if (days < 365) {
        const double months = days / 30.4375;
        QString n = c.toString(months, 'f', months < 10 ? 1 : 0);
        if (n.endsWith(QLatin1String(".0")))
            n.chop(2);
        return n == QLatin1String("1") ? QStringLiteral("1 month") : n + QStringLiteral(" months");
    }
    const double years = days / 365.25;
    QString n = c.toString(years, 'f', years < 10 ? 1 : 0);
    if (n.endsWith(QLatin1String(".0")))
        n.chop(2);
    return n == QLatin1String("1") ? QStringLiteral("1 year") : n + QStringLiteral(" years");
}

QString dueText(qint64 dueMs, qint64 nowMs)
{
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(dueMs);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const QString time = english.toString(due.time(), QStringLiteral("HH:mm"));
    const qint64 days = now.date().daysTo(due.date());
    if (days <= 0)
        return QStringLiteral("today at ") + time;
    if (days == 1)
        return QStringLiteral("tomorrow at ") + time;
    const QString format = due.date().year() == now.date().year() ? QStringLiteral("dddd d MMMM")
                                                                    : QStringLiteral("dddd d MMMM yyyy");
    return QStringLiteral("on %1 at %2").arg(english.toString(due.date(), format), time);
}

} // namespace parlova::learning
