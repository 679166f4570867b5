// Review history kept in the progress file: the cards, grades and day
// totals it leaves are those of the same grades given one by one in time
// order (ProgressStore::grade), and the cards those of the scheduler
// replaying them; a history kept twice counts once; one that reaches back
// before a grade given here replays the question's grades in order; a
// cancel keeps nothing; and with a synced folder the next merge writes the
// grades to the journal, where another machine finds the same cards.

#include "bank/question_bank.h"
#include "learning/fsrs.h"
#include "learning/history_import.h"
#include "learning/journal_sync.h"
#include "learning/progress_store.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace parlova;
using namespace parlova::learning;

namespace {

constexpr qint64 kDay = fsrs::kMsPerDay;
constexpr qint64 kStart = 1'750'000'000'000; // 2025-06-15, 15:06 UTC
const QString kBank = QStringLiteral("uuid:7d1c6a52-35b4-4f57-9b0e-5c1f2f0e9a11");

// A grade as the tests write it: question number (1 to 3, 9 for one the
// bank does not hold), days and hours after kStart, rating.
struct G {
    int question;
    double days;
    int rating;
};

const std::vector<BankSection> &bankSections()
{
    static const std::vector<BankSection> sections { { QStringLiteral("Section1"),
        { { 1, QStringLiteral("der Hund"), QStringLiteral("the dog"), QStringLiteral("gHund") },
            { 2, QStringLiteral("die Katze"), QStringLiteral("the cat"), QStringLiteral("gKatze") },
            { 3, QStringLiteral("die Maus"), QStringLiteral("the mouse"), QStringLiteral("gMaus#2") } },
        QStringLiteral("Deutsch") } };
    return sections;
}

std::vector<const BankSection *> sectionsOfBank()
{
    return { &bankSections()[0] };
}

QString identityOf(int question)
{
    return question == 9 ? QStringLiteral("gNowhere")
                         : bankSections()[0].questions[std::size_t(question - 1)].identity;
}

QuestionKey keyOf(int question)
{
    const BankSection &section = bankSections()[0];
    return progressKeyOf(section.table, section.questions[std::size_t(question - 1)]);
}

qint64 timeOf(const G &g)
{
    return kStart + qint64(g.days * double(kDay));
}

std::vector<HistoryGrade> history(const QList<G> &grades)
{
    std::vector<HistoryGrade> out;
    for (const G &g : grades)
        out.push_back({ identityOf(g.question), timeOf(g), fsrs::Rating(g.rating) });
    return out;
}

// The store's cards, grades and days in words (no row numbers).
QStringList contents(ProgressStore &store)
{
    QStringList lines = describeProgress(store);
    lines.sort();
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(QList<G>)

class tst_history_import : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    int files_ { 0 };

    std::unique_ptr<ProgressStore> newStore()
    {
        return ProgressStore::open(tmp_.filePath(QStringLiteral("progress-%1.sqlite").arg(++files_)));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(tmp_.isValid());
    }

    void keptAsGradedInOrder_data()
    {
        QTest::addColumn<QList<G>>("givenHere"); // graded here first, through ProgressStore::grade
        QTest::addColumn<QList<G>>("imported");
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<qint64>("known");
        QTest::addColumn<qint64>("unknown");
        // Out of order in the history; a lapse and a relearning; a second
        // question; one the bank does not hold; the same grade twice.
        const QList<G> history { { 1, 5.2, 1 }, { 1, 0, 3 }, { 2, 0.01, 4 }, { 1, 1.1, 3 }, { 1, 6.3, 3 },
            { 9, 2, 3 }, { 2, 9.5, 2 }, { 3, 3, 1 }, { 3, 3.01, 3 }, { 3, 3.01, 3 } };
        // The same, each grade once and only those of the bank's questions.
        const QList<G> distinct { { 1, 5.2, 1 }, { 1, 0, 3 }, { 2, 0.01, 4 }, { 1, 1.1, 3 }, { 1, 6.3, 3 },
            { 2, 9.5, 2 }, { 3, 3, 1 }, { 3, 3.01, 3 } };
        QTest::newRow("a fresh progress file")
            << QList<G> {} << history << qint64(8) << qint64(0) << qint64(1);
        QTest::newRow("the same history again") << distinct << history << qint64(0) << qint64(8) << qint64(1);
        QTest::newRow("after grades given here")
            << QList<G> { { 1, -3, 3 }, { 2, -1, 1 } } << history << qint64(8) << qint64(0) << qint64(1);
        QTest::newRow("before a grade given here")
            << QList<G> { { 1, 30, 3 }, { 3, 3.005, 4 } } << history << qint64(8) << qint64(0) << qint64(1);
        QTest::newRow("partly known")
            << QList<G> { { 1, 0, 3 }, { 1, 1.1, 3 } } << history << qint64(6) << qint64(2) << qint64(1);
    }
    void keptAsGradedInOrder()
    {
        QFETCH(QList<G>, givenHere);
        QFETCH(QList<G>, imported);
        QFETCH(qint64, kept);
        QFETCH(qint64, known);
        QFETCH(qint64, unknown);
        const fsrs::Scheduler scheduler;
        const auto sortedByTime = [](QList<G> grades) {
            std::stable_sort(
                grades.begin(), grades.end(), [](const G &a, const G &b) { return a.days < b.days; });
            return grades;
        };

        const auto store = newStore();
        const qint64 bank = store->bankNumber(kBank);
        for (const G &g : sortedByTime(givenHere))
            store->grade(bank, keyOf(g.question), fsrs::Rating(g.rating), timeOf(g), scheduler);
        const HistoryKept result = keepHistory(*store, kBank, sectionsOfBank(), history(imported), scheduler);
        QCOMPARE(result.grades, kept);
        QCOMPARE(result.known, known);
        QCOMPARE(result.unknownQuestions, unknown);
        QVERIFY(!result.cancelled);

        // The reference: every distinct grade of the bank's questions given
        // here one by one, in time order.
        QList<G> all = givenHere;
        for (const G &g : imported) {
            const bool seen = std::any_of(all.begin(), all.end(), [&](const G &a) {
                return a.question == g.question && a.days == g.days && a.rating == g.rating;
            });
            if (g.question != 9 && !seen)
                all << g;
        }
        all = sortedByTime(all);
        const auto reference = newStore();
        const qint64 referenceBank = reference->bankNumber(kBank);
        for (const G &g : all)
            reference->grade(referenceBank, keyOf(g.question), fsrs::Rating(g.rating), timeOf(g), scheduler);
        QCOMPARE(contents(*store), contents(*reference));

        // And each card as the scheduler gives it, due time included.
        for (const int question : { 1, 2, 3 }) {
            fsrs::Card expected;
            for (const G &g : all)
                if (g.question == question)
                    expected = scheduler.review(expected, fsrs::Rating(g.rating), timeOf(g));
            const fsrs::Card card = store->card(bank, keyOf(question));
            QVERIFY(card.reviewed);
            QCOMPARE(card.dueMs, expected.dueMs);
            QCOMPARE(card.intervalDays, expected.intervalDays);
            QCOMPARE(card.lastReviewMs, expected.lastReviewMs);
            QCOMPARE(card.stability, expected.stability);
            QCOMPARE(card.difficulty, expected.difficulty);
        }
        QCOMPARE(store->reviewCount(bank), qint64(all.size()));
    }

    // A cancel rolls everything back.
    void cancelKeepsNothing()
    {
        const auto store = newStore();
        int asked = 0;
        const HistoryKept result
            = keepHistory(*store, kBank, sectionsOfBank(), history({ { 1, 0, 3 }, { 2, 0, 3 }, { 3, 0, 3 } }),
                fsrs::Scheduler(), [&] { return ++asked == 2; });
        QVERIFY(result.cancelled);
        QCOMPARE(result.grades, 0);
        QCOMPARE(store->reviewCount(store->bankNumber(kBank)), 0);
        QVERIFY(store->cards(store->bankNumber(kBank)).empty());
    }

    // With a synced folder, the next merge writes the kept grades to this
    // device's journal; another machine merging the folder has the same
    // cards and grades.
    void throughTheJournal()
    {
        const QString folder = tmp_.filePath(QStringLiteral("synced"));
        QVERIFY(QDir().mkpath(folder));
        const fsrs::Scheduler scheduler;
        const auto here = newStore();
        JournalSync hereSync(*here, folder, QStringLiteral("a1a1a1a1a1a1a1a1"), scheduler);
        here->setGradeLog(&hereSync);
        here->grade(here->bankNumber(kBank), keyOf(2), fsrs::Rating::Good, kStart + 20 * kDay, scheduler);
        const HistoryKept result = keepHistory(*here, kBank, sectionsOfBank(),
            history({ { 1, 0, 3 }, { 1, 2, 1 }, { 2, 1, 3 }, { 3, 4, 4 } }), scheduler);
        QCOMPARE(result.grades, 4);
        const MergeReport merged = hereSync.merge();
        QVERIFY2(merged.problems.isEmpty(), qPrintable(merged.problems.join(u'\n')));
        QCOMPARE(merged.exported, 4);

        const auto there = newStore();
        JournalSync thereSync(*there, folder, QStringLiteral("b2b2b2b2b2b2b2b2"), scheduler);
        const MergeReport joined = thereSync.merge();
        QCOMPARE(joined.grades, 5);
        QCOMPARE(contents(*there), contents(*here));
        // Merged again: nothing new, nothing doubled.
        QCOMPARE(hereSync.merge().grades, 0);
        QCOMPARE(here->reviewCount(here->bankNumber(kBank)), 5);
    }
};

QTEST_GUILESS_MAIN(tst_history_import)
#include "tst_history_import.moc"
