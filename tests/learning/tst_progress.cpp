// The progress file: grades kept and read back under question identities,
// moved and edited questions keeping their cards, files of the previous
// layout brought to this one (or left as they were), foreign and broken
// files refused untouched, a killed writer never damaging the file, and two
// writers never losing a grade.

#include "bank/question_identity.h"
#include "learning/progress_store.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstring>

using namespace parlova;
using namespace parlova::learning;

namespace {

// One day in milliseconds, taken from the scheduler so that offsets such as kT0 + kDay / 2 mean
// the same span to the test and to the store.
constexpr qint64 kDay = fsrs::kMsPerDay;
// A fixed start time in milliseconds since the epoch, so every grade time in these tests is
// reproducible and later times are built by adding to it.
constexpr qint64 kT0 = 1'700'000'000'000;

// Question n under the identity "q<n>" (as a bank lists them), in a section.
QuestionKey key(int id, const QString &section = QStringLiteral("ParlovaA"))
{
    // The section only says where a card is filed; the identity picks the card.
    // identityKeepsTheCard finds the card for q1 under another section.
    return { section, QStringLiteral("q%1").arg(id) };
}

// What the sqlite3 command-line tool prints for a query of the file; fails
// the test when the tool is missing.
QString sqliteTool(const QString &file, const QString &sql)
{
    // findExecutable searches PATH and gives an empty string when nothing is found.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        // qFail only records the failure. The empty string returned then fails the caller's own
        // comparison as well.
        QTest::qFail("the sqlite3 command-line tool is missing (Debian package sqlite3)", __FILE__, __LINE__);
        return {};
    }
    QProcess p;
    // -batch keeps the tool non-interactive. The file and the SQL go as separate arguments, so no
    // shell quoting is involved. The tool's default list output joins columns with '|' and rows
    // with newlines, which the expected strings below rely on.
    p.start(tool, { QStringLiteral("-batch"), file, sql });
    // Waits for at most 30 seconds. A nonzero exit code means the tool rejected the SQL or the
    // file, and its error text is put in the failure message.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("sqlite3 failed: ") + p.readAllStandardError()), __FILE__, __LINE__);
        return {};
    }
    // trimmed() drops the trailing newline, so a single value compares directly, for example
    // against "2".
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The layout of version 1, as that version made its files.
const char kVersion1[] = R"(
PRAGMA application_id = 1414557810; PRAGMA user_version = 1;
CREATE TABLE bank(id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE);
CREATE TABLE card(id INTEGER PRIMARY KEY, bank INTEGER NOT NULL, section TEXT NOT NULL,
  question INTEGER NOT NULL, hash INTEGER NOT NULL, stability REAL NOT NULL, difficulty REAL NOT NULL,
  last_review INTEGER NOT NULL, interval INTEGER NOT NULL, due INTEGER NOT NULL, reps INTEGER NOT NULL,
  lapses INTEGER NOT NULL, UNIQUE(bank, section, question, hash));
CREATE INDEX card_due ON card(bank, due);
CREATE TABLE review(id INTEGER PRIMARY KEY, bank INTEGER NOT NULL, card INTEGER NOT NULL,
  time INTEGER NOT NULL, rating INTEGER NOT NULL, prior INTEGER NOT NULL, stability REAL NOT NULL,
  difficulty REAL NOT NULL, interval INTEGER NOT NULL);
CREATE INDEX review_time ON review(bank, time, rating, prior);
CREATE TABLE day(bank INTEGER NOT NULL, day INTEGER NOT NULL, reviews INTEGER NOT NULL, known INTEGER NOT NULL,
  known_recalled INTEGER NOT NULL, learning INTEGER NOT NULL, learning_recalled INTEGER NOT NULL,
  PRIMARY KEY(bank, day)) WITHOUT ROWID;
INSERT INTO bank VALUES(1, 'uuid:5c0c8f4e-1d2b-4c3a-9e8f-7a6b5c4d3e2f'), (2, 'sha256:00ff');
INSERT INTO card VALUES(1, 1, 'ParlovaA', 7, -6004214125435387330, 3.5, 5.0, 1700000000000, 4, 1700345600000, 2, 0);
INSERT INTO card VALUES(2, 1, 'ParlovaB', 7, 42, 30.0, 4.0, 1700000000000, 31, 1702678400000, 5, 1);
INSERT INTO card VALUES(3, 2, 'ParlovaA', 7, -6004214125435387330, 1.0, 6.0, 1700000000000, 1, 1700086400000, 1, 0);
INSERT INTO review VALUES(1, 1, 1, 1699000000000, 3, 0, 2.0, 5.0, 2), (2, 1, 1, 1700000000000, 3, 1, 3.5, 5.0, 4);
INSERT INTO review VALUES(3, 1, 2, 1700000000000, 4, 2, 30.0, 4.0, 31), (4, 2, 3, 1700000000000, 1, 0, 1.0, 6.0, 1);
INSERT INTO day VALUES(1, 2460000, 3, 1, 1, 1, 1), (2, 2460000, 1, 0, 0, 0, 0);
)";

// Writes through a plain SQLite connection, bypassing ProgressStore. sqlite3_open creates the file
// when it is absent, which is how the fixtures build version-1 and foreign files.
void rawSql(const QString &file, const char *sql)
{
    sqlite3 *db { nullptr };
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char *msg { nullptr };
    // sqlite3_exec runs every semicolon-separated statement in turn and stops at the first error,
    // so a whole fixture script goes in one call.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    // msg stays null on success. The text is copied before sqlite3_free releases it.
    const QString text = QString::fromUtf8(msg ? msg : "");
    sqlite3_free(msg);
    // The connection is closed before the check, so it is released even when QVERIFY2 returns
    // early.
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

// Gives the first column of the first row as a 64-bit integer. It gives -1 when the query cannot
// be prepared or yields no row, so a broken query fails a count comparison instead of passing as
// zero.
qint64 rawCount(const QString &file, const char *sql)
{
    sqlite3 *db { nullptr };
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    sqlite3_stmt *s { nullptr };
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

QString integrity(const QString &file)
{
    sqlite3 *db { nullptr };
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    sqlite3_stmt *s { nullptr };
    QString result;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK
        && sqlite3_step(s) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return result;
}

// SHA-256 of the main file's bytes, used to show that a refused file is byte-for-byte unchanged.
// An unreadable file gives an empty array. Sidecar -wal or -journal files are not included.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Child modes, run as this test program with an argument.

// Grades forever, printing the number of grades committed after each one.
int gradeLoop(const char *file)
{
    // Child mode for killedWriterNeverDamagesTheFile. Each child opens the store itself and so
    // reuses whatever the killed children before it left in the file.
    auto store = ProgressStore::open(QString::fromLocal8Bit(file));
    const qint64 bank = store->bankNumber(QStringLiteral("bank"));
    const fsrs::Scheduler scheduler;
    // Never returns; the parent kills it. n counts from 1 for each child, so the parent adds up
    // each child's last printed number.
    for (long n = 1;; ++n) {
        // bounded(4) yields 0 to 3, so the rating is 1 to 4, covering all four grades at random.
        const auto rating = static_cast<fsrs::Rating>(1 + QRandomGenerator::global()->bounded(4));
        // Cycles over q1 to q50 (n % 50 + 1). Times are one second apart, so each grade is later
        // than the one before it in this child.
        store->grade(bank, key(1 + int(n % 50)), rating, kT0 + n * 1000, scheduler);
        std::printf("%ld\n", n);
        // Flushing right after grade() returns means a printed number is always a grade already
        // committed. A kill between the commit and the print leaves at most one grade unreported.
        std::fflush(stdout);
    }
}

// Grades the same five questions `count` times.
int gradeCount(const char *file, int count)
{
    // Child mode for twoCopiesKeepEveryGrade. Both copies grade q1 to q5 in the same bank named
    // "bank", so they contend for the same card rows and day rows.
    auto store = ProgressStore::open(QString::fromLocal8Bit(file));
    const qint64 bank = store->bankNumber(QStringLiteral("bank"));
    const fsrs::Scheduler scheduler;
    for (int n = 0; n < count; ++n)
        store->grade(bank, key(1 + n % 5), fsrs::Rating::Good, kT0 + n, scheduler);
    return 0;
}

} // namespace

// Each slot makes its own QTemporaryDir, so no test sees another's file.
class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void gradesAreKeptAndReadBack()
    {
        QTemporaryDir dir;
        // The "sub" folder does not exist yet; open must create missing parent folders.
        const QString file = dir.filePath(QStringLiteral("sub/progress.sqlite"));
        const fsrs::Scheduler scheduler;
        fsrs::Card expected;
        {
            auto store = ProgressStore::open(file);
            const qint64 bank = store->bankNumber(QStringLiteral("sha256:ab"));
            // Asking again for a known identity gives the same number rather than a new bank.
            QCOMPARE(store->bankNumber(QStringLiteral("sha256:ab")), bank);
            store->grade(bank, key(7), fsrs::Rating::Good, kT0, scheduler);
            store->grade(bank, key(7), fsrs::Rating::Again, kT0 + kDay / 2, scheduler);
            store->grade(bank, key(8, QStringLiteral("ParlovaB")), fsrs::Rating::Easy, kT0, scheduler);
            // The expected card comes from running the scheduler directly on a fresh card with the
            // same ratings and times, Good at kT0 and then Again half a day later.
            expected = scheduler.review(scheduler.review({}, fsrs::Rating::Good, kT0), fsrs::Rating::Again,
                kT0 + kDay / 2);
        }
        auto store = ProgressStore::open(file);
        // findBank gives an optional; the bank made above must be found after reopening.
        const qint64 bank = *store->findBank(QStringLiteral("sha256:ab"));
        const fsrs::Card got = store->card(bank, key(7));
        QVERIFY(got.reviewed);
        QCOMPARE(got.stability, expected.stability);
        QCOMPARE(got.difficulty, expected.difficulty);
        QCOMPARE(got.dueMs, expected.dueMs);
        QCOMPARE(store->reviewCount(bank), qint64(3));
        // Two first grades from kT0 on: q7's Good and q8's Easy. q7's later Again is not a first
        // grade.
        QCOMPARE(store->firstGradeCount(bank, kT0), qint64(2));
        // Two cards: q7 filed in ParlovaA and q8 in ParlovaB. The second grade of q7 adds no card.
        QCOMPARE(store->cards(bank).size(), std::size_t(2));
        QCOMPARE(store->cards(bank, QStringLiteral("ParlovaB")).size(), std::size_t(1));
        // Only q7 is in ParlovaA, so the next due time there is the one the scheduler gave q7.
        QCOMPARE(store->nextDueAfter(bank, kT0, QStringLiteral("ParlovaA")), expected.dueMs);
        // Read with raw SQL by the identity column: the Again after a Good is stored as one lapse.
        QCOMPARE(rawCount(file, "SELECT lapses FROM card WHERE identity = 'q7'"), qint64(1));
        // The -wal file exists while a connection is open in write-ahead logging mode.
        QVERIFY(QFile::exists(file + QStringLiteral("-wal"))); // write-ahead logging
        // findBank on an unknown identity finds nothing and creates no bank.
        QVERIFY(!store->findBank(QStringLiteral("other")).has_value());
    }

    // A card is its question's identity's: graded in another section or
    // with another text it is the same card; another identity is another.
    void identityKeepsTheCard()
    {
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("p.sqlite")));
        const qint64 bank = store->bankNumber(QStringLiteral("b"));
        const fsrs::Scheduler scheduler;
        store->grade(bank, key(1), fsrs::Rating::Easy, kT0, scheduler);
        // Looked up under ParlovaC, q1 still finds the card graded in ParlovaA, because the
        // section is not part of the lookup.
        QVERIFY(store->card(bank, key(1, QStringLiteral("ParlovaC"))).reviewed);
        QVERIFY(!store->card(bank, key(2)).reviewed);
        // Graded where it is now: one card, filed there.
        store->grade(bank, key(1, QStringLiteral("ParlovaC")), fsrs::Rating::Good, kT0 + 5 * kDay, scheduler);
        QCOMPARE(store->cards(bank).size(), std::size_t(1));
        QCOMPARE(store->cards(bank, QStringLiteral("ParlovaC")).size(), std::size_t(1));
        QCOMPARE(store->cards(bank, QStringLiteral("ParlovaA")).size(), std::size_t(0));
        // reps is 2 on the only card row, so both grades went to one card.
        QCOMPARE(rawCount(dir.filePath(QStringLiteral("p.sqlite")), "SELECT reps FROM card"), qint64(2));
    }

    // The identities of a section's records, whether worked out on several
    // threads (odd sizes, with a remainder) or not: the listed one, else the
    // one the bank layer derives, else none for a question without a number.
    void recordIdentitiesAreTheBankLayers()
    {
        const QString bankId = QStringLiteral("uuid:5c0c8f4e-1d2b-4c3a-9e8f-7a6b5c4d3e2f");
        // Sizes 0, 1, 9,999 and 20,003 cover empty, single and large batches that do not split
        // evenly.
        for (const int count : { 0, 1, 9'999, 20'003 }) {
            std::vector<QuestionRecord> records;
            // i % 7 == 3 gives an ID that is not a number ("x3"); i % 5 == 1 gives a listed
            // identity. At i = 31 both apply (31 % 7 == 3, 31 % 5 == 1), and the listed
            // "listed-31" must win.
            for (int i = 0; i < count; ++i)
                records.push_back({ i % 7 == 3 ? QStringLiteral("x%1").arg(i) : QString::number(i),
                    QStringLiteral("Q%1").arg(i), QStringLiteral("A%1").arg(i),
                    i % 5 == 1 ? QStringLiteral("listed-%1").arg(i) : QString() });
            const std::vector<qint64> hashes = questionTextHashes(records);
            const std::vector<QString> identities = questionIdentities(bankId, QStringLiteral("ParlovaB"), records);
            // Both batch results are positional, one entry per record in the same order.
            QCOMPARE(hashes.size(), records.size());
            QCOMPARE(identities.size(), records.size());
            for (int i = 0; i < count; ++i) {
                const QuestionRecord &r = records[std::size_t(i)];
                // The batch hash of each record equals the single-record hash of its question and
                // answer.
                QCOMPARE(hashes[std::size_t(i)], questionTextHash(r.question, r.answer));
                // Precedence: a listed identity, else none when the ID is not a number (i = 3
                // gives an empty identity), else the derived one with i as the numeric ID, since
                // the ID string is QString::number(i).
                const QString expected = !r.identity.isEmpty() ? r.identity
                    : i % 7 == 3                              ? QString()
                    : derivedQuestionIdentity(bankId, QStringLiteral("ParlovaB"), i, questionTextHash(r.question, r.answer));
                QCOMPARE(identities[std::size_t(i)], expected);
            }
        }
        // Moving a character across the question-answer boundary changes the hash, so the two
        // fields are not simply run together.
        QVERIFY(questionTextHash(QStringLiteral("ab"), QStringLiteral("c"))
            != questionTextHash(QStringLiteral("a"), QStringLiteral("bc")));
    }

    // Questions the editor moved keep their cards, and the lists of a
    // section follow them; the same identity in another bank stays put.
    void movedQuestionsKeepTheirCards()
    {
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("p.sqlite")));
        const qint64 bank = store->bankNumber(QStringLiteral("b"));
        const qint64 other = store->bankNumber(QStringLiteral("other"));
        const fsrs::Scheduler scheduler;
        // q1 to q3 graded Again in bank, then q1 again in another bank, to show that a move stays
        // within its bank.
        for (const int id : { 1, 2, 3 })
            store->grade(bank, key(id), fsrs::Rating::Again, kT0, scheduler);
        store->grade(other, key(1), fsrs::Rating::Again, kT0, scheduler);
        const fsrs::Card before = store->card(bank, key(1));
        // Each pair names an identity and its new section. "never graded" has no card; the checks
        // below show the call adds none for it.
        store->moveQuestions(bank,
            { { QStringLiteral("q1"), QStringLiteral("ParlovaB") }, { QStringLiteral("q3"), QStringLiteral("ParlovaB") },
                { QStringLiteral("never graded"), QStringLiteral("ParlovaB") } });
        // Sorted, because the store's listing order is not relied on.
        const auto identities = [&](qint64 b, const QString &section) {
            QStringList out;
            for (const StoredCard &c : store->cards(b, section))
                out << c.key.identity;
            out.sort();
            return out;
        };
        QCOMPARE(identities(bank, QStringLiteral("ParlovaA")), QStringList { QStringLiteral("q2") });
        QCOMPARE(identities(bank, QStringLiteral("ParlovaB")), (QStringList { QStringLiteral("q1"), QStringLiteral("q3") }));
        // The other bank's q1 stays in ParlovaA.
        QCOMPARE(identities(other, QStringLiteral("ParlovaA")), QStringList { QStringLiteral("q1") });
        QStringList due;
        // Returning true from the callback asks for more cards. q1 and q3, graded Again at kT0,
        // are both due by a day later and are found under their new section.
        store->visitDue(bank, QStringLiteral("ParlovaB"), kT0 + kDay, [&](const StoredCard &c) {
            due << c.key.identity;
            return true;
        });
        due.sort();
        QCOMPARE(due, (QStringList { QStringLiteral("q1"), QStringLiteral("q3") }));
        // The earliest due time in ParlovaB is q1's own, so moved cards take their due times with
        // them.
        QCOMPARE(store->nextDueAfter(bank, kT0, QStringLiteral("ParlovaB")), before.dueMs);
        const fsrs::Card after = store->card(bank, key(1, QStringLiteral("ParlovaB")));
        QCOMPARE(after.stability, before.stability);
        QCOMPARE(after.dueMs, before.dueMs);
        // Moving adds no grades: three in bank, and the other bank's grade is not counted here.
        QCOMPARE(store->reviewCount(bank), qint64(3));
    }

    // A version-1 file opens as version 2: each card under the identity the
    // bank layer derives from its bank, section, ID and text hash, with its
    // memory, due time, grades and day rows; a card kept for a name version
    // 1 did not know is kept under that name.
    void version1FileIsBroughtUpToDate_data()
    {
        QTest::addColumn<qint64>("card");
        QTest::addColumn<QString>("bank");
        QTest::addColumn<QString>("section");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<qint64>("hash");
        QTest::addColumn<qint64>("due");
        QTest::addColumn<qint64>("reviews");
        // The text hash stored for fixture cards 1 and 3.
        const qint64 textHash = -6004214125435387330;
        const QString uuid = QStringLiteral("uuid:5c0c8f4e-1d2b-4c3a-9e8f-7a6b5c4d3e2f");
        // due and reviews follow the fixture. Card 1 has reviews 1 and 2; cards 2 and 3 have one
        // each.
        QTest::newRow("bank with an ID") << qint64(1) << uuid << "ParlovaA" << qint64(7) << textHash
                                         << qint64(1700345600000) << qint64(2);
        QTest::newRow("same ID, another section") << qint64(2) << uuid << "ParlovaB" << qint64(7) << qint64(42)
                                                  << qint64(1702678400000) << qint64(1);
        QTest::newRow("bank known by its content") << qint64(3) << "sha256:00ff" << "ParlovaA" << qint64(7)
                                                   << textHash << qint64(1700086400000) << qint64(1);
    }

    void version1FileIsBroughtUpToDate()
    {
        QFETCH(qint64, card);
        QFETCH(QString, bank);
        QFETCH(QString, section);
        QFETCH(qint64, id);
        QFETCH(qint64, hash);
        QFETCH(qint64, due);
        QFETCH(qint64, reviews);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("progress.sqlite"));
        // Builds the version-1 file with plain SQLite before the store ever sees it.
        rawSql(file, kVersion1);
        // Card 4's section column holds a bare name, with question and hash 0. After migration it
        // must appear with that name as its identity and an empty section.
        rawSql(file, "INSERT INTO card VALUES(4, 1, 'some-newer-name', 0, 0, 2.0, 5.0, 1, 2, 3, 1, 0)");
        // The journals' name of the question, as version 1 kept it, and one
        // it did not know.
        rawSql(file,
            QStringLiteral("CREATE TABLE journal_question(id INTEGER PRIMARY KEY, bank INTEGER NOT NULL, "
                           "identity TEXT NOT NULL, UNIQUE(bank, identity));"
                           "INSERT INTO journal_question VALUES(1, (SELECT bank FROM card WHERE id = %1), '%2'), "
                           "(2, 1, 'some-newer-name');")
                .arg(card)
                .arg(legacyQuestionText({ section, id, hash }))
                .toUtf8()
                .constData());
        // The identity the migrated card is expected to carry.
        const QString identity = derivedQuestionIdentity(bank, section, id, hash);
        {
            auto store = ProgressStore::open(file);
            const qint64 number = *store->findBank(bank);
            const fsrs::Card got = store->card(number, { section, identity });
            QVERIFY(got.reviewed);
            QCOMPARE(got.dueMs, due);
            // The card is filed in its section still.
            QCOMPARE(store->cards(number, section).size(), std::size_t(1));
            QCOMPARE(store->cards(number, section).front().key.identity, identity);
        }
        // Read back by SQLite's own tool: the layout, the card's row, its
        // grades and the day rows.
        QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
        QCOMPARE(sqliteTool(file,
                     QStringLiteral("SELECT identity, section, due FROM card WHERE id = %1").arg(card)),
            QStringLiteral("%1|%2|%3").arg(identity, section).arg(due));
        QCOMPARE(sqliteTool(file,
                     QStringLiteral("SELECT count(*) FROM review r JOIN card c ON c.id = r.card WHERE c.identity = '%1'")
                         .arg(identity)),
            QString::number(reviews));
        // Both day rows are kept, and their reviews add up to 3 + 1 = 4.
        QCOMPARE(sqliteTool(file, QStringLiteral("SELECT count(*), sum(reviews) FROM day")), QStringLiteral("2|4"));
        // The unknown name becomes the identity with an empty section, so the output starts with
        // '/'.
        QCOMPARE(sqliteTool(file, QStringLiteral("SELECT section || '/' || identity FROM card WHERE id = 4")),
            QStringLiteral("/some-newer-name"));
        // Journal names become identity and section. The unknown one keeps its own text with an
        // empty section.
        QCOMPARE(sqliteTool(file, QStringLiteral("SELECT identity, section FROM journal_question ORDER BY id")),
            QStringLiteral("%1|%2\nsome-newer-name|").arg(identity, section));
        // Only first grades are indexed now, and the count a review asks for
        // is read through that index.
        QCOMPARE(sqliteTool(file,
                     QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'review'")),
            QStringLiteral("review_first"));
        // EXPLAIN QUERY PLAN names the index a query uses, so the first-grade count must go
        // through review_first.
        QVERIFY(sqliteTool(file,
            QStringLiteral("EXPLAIN QUERY PLAN SELECT count(*) FROM review WHERE bank = 1 AND time >= 0 AND prior = 0"))
                    .contains(QLatin1String("review_first")));
        QCOMPARE(integrity(file), QStringLiteral("ok"));
        // Grading carries on from the card as it was.
        auto store = ProgressStore::open(file);
        const qint64 number = *store->findBank(bank);
        // A Good grade at the card's due time.
        store->grade(number, { section, identity }, fsrs::Rating::Good, due, fsrs::Scheduler());
        // reps grows by one from the fixture's stored reps, not from the review count. Card 2 has
        // 5 reps and 1 review, so it expects 1 + 5 = 6; cards 1 and 3 expect 3 and 2.
        QCOMPARE(sqliteTool(file, QStringLiteral("SELECT reps FROM card WHERE id = %1").arg(card)),
            QString::number(reviews + (card == 2 ? 5 : 1)));
    }

    // A migration that fails at any step leaves the version-1 file as it
    // was, byte for byte, and the file is refused with the cause.
    void failedMigrationLeavesTheFileAsItWas_data()
    {
        QTest::addColumn<QByteArray>("sql"); // run after the version-1 fixture
        // The identity fixture card 1 derives during migration.
        const QString clash = derivedQuestionIdentity(
            QStringLiteral("uuid:5c0c8f4e-1d2b-4c3a-9e8f-7a6b5c4d3e2f"), QStringLiteral("ParlovaA"), 7, -6004214125435387330);
        // A card kept under a name version 1 did not know, which is the
        // identity another card derives: the new card table cannot take both.
        QTest::newRow("two cards, one identity")
            << QStringLiteral("INSERT INTO card VALUES(9, 1, '%1', 0, 0, 2.0, 5.0, 1, 2, 3, 1, 0)").arg(clash).toUtf8();
        // The journals' names are converted last, after the cards: a clash
        // there undoes the cards' new table too.
        QTest::newRow("journal names clash")
            << QStringLiteral("CREATE TABLE journal_question(id INTEGER PRIMARY KEY, bank INTEGER NOT NULL, "
                              "identity TEXT NOT NULL, UNIQUE(bank, identity));"
                              "INSERT INTO journal_question VALUES(1, 1, 'key:ParlovaA/7/acac8b5c9a1b4d3e'), "
                              "(2, 1, '%1');")
                   .arg(derivedQuestionIdentity(QStringLiteral("uuid:5c0c8f4e-1d2b-4c3a-9e8f-7a6b5c4d3e2f"),
                       QStringLiteral("ParlovaA"), 7, qint64(0xacac8b5c9a1b4d3eull)))
                   .toUtf8();
    }

    void failedMigrationLeavesTheFileAsItWas()
    {
        QFETCH(QByteArray, sql);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("progress.sqlite"));
        rawSql(file, kVersion1);
        rawSql(file, sql.constData());
        // Hash and card rows are taken after the fixture, just before the store tries to open it.
        const QByteArray before = fileHash(file);
        const QString cardsBefore = sqliteTool(file, QStringLiteral("SELECT * FROM card ORDER BY id"));
        try {
            // Opening must throw; reaching the next line means the file was accepted.
            ProgressStore::open(file);
            QFAIL("opened");
        } catch (const AppError &e) {
            // The message must name the file and the UNIQUE constraint that stopped the migration.
            QVERIFY2(e.description().contains(file) && e.description().contains(QLatin1String("UNIQUE")),
                qPrintable(e.description()));
        }
        // Byte-for-byte equal: the failed migration was fully rolled back.
        QCOMPARE(fileHash(file), before);
        // No rollback journal is left next to the file.
        QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
        QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("1"));
        QCOMPARE(sqliteTool(file, QStringLiteral("SELECT * FROM card ORDER BY id")), cardsBefore);
    }

    void forgetTouchesOneBankOnly()
    {
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("p.sqlite")));
        const qint64 one = store->bankNumber(QStringLiteral("one"));
        const qint64 two = store->bankNumber(QStringLiteral("two"));
        store->grade(one, key(1), fsrs::Rating::Good, kT0, fsrs::Scheduler());
        store->grade(two, key(1), fsrs::Rating::Good, kT0, fsrs::Scheduler());
        // Forgetting bank one clears its grades and cards while bank two's grade with the same key
        // stays.
        store->forget(one);
        QCOMPARE(store->reviewCount(one), qint64(0));
        QVERIFY(!store->card(one, key(1)).reviewed);
        QCOMPARE(store->reviewCount(two), qint64(1));
    }

    // Grades under a bank's content hash move to the ID it was given, unless
    // the ID has grades of its own (two histories are not merged).
    void gradesMoveToTheBanksId_data()
    {
        // Each word in "before" is tested with contains(). "hash id graded" contains "id", so its
        // bank is made and then graded.
        QTest::addColumn<QString>("before"); // banks made first: "hash", "id", "id graded"
        QTest::addColumn<bool>("moved");
        QTest::addColumn<qint64>("underHash");
        QTest::addColumn<qint64>("underId");
        // Expected results per row. When the move happens, the hash bank's two grades land under
        // the ID (0 and 2). When the ID already has its own grade, both histories stay where they
        // are (2 and 1).
        QTest::newRow("id never seen") << "hash" << true << qint64(0) << qint64(2);
        QTest::newRow("id seen, never graded") << "hash id" << true << qint64(0) << qint64(2);
        QTest::newRow("id graded too") << "hash id graded" << false << qint64(2) << qint64(1);
        QTest::newRow("nothing under the hash") << "id graded" << false << qint64(0) << qint64(1);
    }

    void gradesMoveToTheBanksId()
    {
        QFETCH(QString, before);
        QFETCH(bool, moved);
        QFETCH(qint64, underHash);
        QFETCH(qint64, underId);
        const QString hash = QStringLiteral("sha256:00ff");
        const QString id = QStringLiteral("uuid:5c0c8f4e-1d2b-4c3a-9e8f-7a6b5c4d3e2f");
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("p.sqlite")));
        // An unrelated bank with one grade must keep it in every row.
        const qint64 other = store->bankNumber(QStringLiteral("uuid:other"));
        store->grade(other, key(1), fsrs::Rating::Good, kT0, fsrs::Scheduler());
        if (before.contains(QLatin1String("hash"))) {
            const qint64 bank = store->bankNumber(hash);
            store->grade(bank, key(1), fsrs::Rating::Good, kT0, fsrs::Scheduler());
            store->grade(bank, key(2), fsrs::Rating::Again, kT0, fsrs::Scheduler());
        }
        if (before.contains(QLatin1String("id"))) {
            const qint64 bank = store->bankNumber(id);
            if (before.contains(QLatin1String("graded")))
                store->grade(bank, key(3), fsrs::Rating::Easy, kT0, fsrs::Scheduler());
        }
        // True only when a "sha256:" bank was made. "uuid:other" does not match the prefix.
        QCOMPARE(store->hasIdentityLike(QStringLiteral("sha256:")), before.contains(QLatin1String("hash")));
        // adoptIdentity reports whether grades moved.
        QCOMPARE(store->adoptIdentity(hash, id), moved);
        const auto count = [&](const QString &identity) {
            const auto bank = store->findBank(identity);
            // A bank that is not found counts as zero grades.
            return bank ? store->reviewCount(*bank) : 0;
        };
        QCOMPARE(count(hash), underHash);
        QCOMPARE(count(id), underId);
        QCOMPARE(count(QStringLiteral("uuid:other")), qint64(1));
        if (moved) {
            // After a move the hash bank itself is gone, and q1's card is reached through the ID.
            QVERIFY(!store->findBank(hash));
            QVERIFY(store->card(*store->findBank(id), key(1)).reviewed);
            QVERIFY(!store->hasIdentityLike(QStringLiteral("sha256:")));
        }
    }

    void defaultPathFollowsXdg()
    {
        QTemporaryDir dir;
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        // The environment variable is restored before the comparison, so a failure does not leave
        // it changed for later tests.
        const QString path = ProgressStore::defaultPath();
        qputenv("XDG_DATA_HOME", old);
        QCOMPARE(path, dir.path() + QStringLiteral("/talking-parlova/progress.sqlite"));
    }

    void badFilesAreRefusedUntouched_data()
    {
        QTest::addColumn<QByteArray>("sql"); // run on a fresh SQLite file; empty: write `bytes`
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("cause");
        // 5000 bytes of 'x' have no SQLite header.
        QTest::newRow("not a database") << QByteArray() << QByteArray(5000, 'x')
                                        << QStringLiteral("not a database");
        // A valid SQLite file without the expected application ID is treated as another program's.
        QTest::newRow("another program's") << QByteArray("CREATE TABLE notes(t TEXT);") << QByteArray()
                                           << QStringLiteral("not a Talking Parlova progress file");
        // user_version 3 is above the layout the store writes (2).
        QTest::newRow("newer layout") << QByteArray("PRAGMA application_id = 1414557810; PRAGMA user_version = 3;"
                                                    "CREATE TABLE bank(id INTEGER PRIMARY KEY);")
                                      << QByteArray() << QStringLiteral("newer version");
        // A file that contains a trigger is refused.
        QTest::newRow("a trigger")
            << QByteArray("PRAGMA application_id = 1414557810; PRAGMA user_version = 1;"
                          "CREATE TABLE bank(id INTEGER PRIMARY KEY, identity TEXT);"
                          "CREATE TRIGGER t AFTER INSERT ON bank BEGIN DELETE FROM bank; END;")
            << QByteArray() << QStringLiteral("views or triggers");
        // Version 2 with a bank table lacking the other tables.
        QTest::newRow("a column missing")
            << QByteArray("PRAGMA application_id = 1414557810; PRAGMA user_version = 2;"
                          "CREATE TABLE bank(id INTEGER PRIMARY KEY, identity TEXT);")
            << QByteArray() << QStringLiteral("tables are not as expected");
        // A version-1 file without the card table cannot be migrated.
        QTest::newRow("version 1 without its cards")
            << QByteArray("PRAGMA application_id = 1414557810; PRAGMA user_version = 1;"
                          "CREATE TABLE bank(id INTEGER PRIMARY KEY, identity TEXT);")
            << QByteArray() << QStringLiteral("cannot be brought to this version's layout");
    }

    void badFilesAreRefusedUntouched()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("progress.sqlite"));
        // An empty sql column means the raw bytes are written instead.
        if (sql.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else {
            rawSql(file, sql.constData());
        }
        const QByteArray before = fileHash(file);
        try {
            ProgressStore::open(file);
            QFAIL("opened");
        } catch (const AppError &e) {
            QVERIFY2(e.description().contains(file) && e.description().contains(cause),
                qPrintable(e.description()));
        }
        // Whatever the cause, the refused file is left unchanged.
        QCOMPARE(fileHash(file), before);
    }

    void folderInTheWay()
    {
        QTemporaryDir dir;
        // A folder at the file's path makes open throw AppError.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("progress.sqlite")));
        QVERIFY_THROWS_EXCEPTION(AppError, ProgressStore::open(dir.filePath(QStringLiteral("progress.sqlite"))));
    }

    // A writer killed at random moments: every grade it reported is in the
    // file, at most one more, and the file passes SQLite's integrity check.
    void killedWriterNeverDamagesTheFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("progress.sqlite"));
        qint64 reported = 0;
        constexpr int kRounds = 15;
        for (int round = 0; round < kRounds; ++round) {
            QProcess child;
            // The child is this same executable; main sees --grade-loop before any test runs.
            child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--grade-loop"), file });
            QVERIFY(child.waitForStarted());
            // Waiting for the first line means at least one grade has been committed before the
            // kill.
            QVERIFY(child.waitForReadyRead(30000));
            // bounded(5, 120) excludes the upper bound, so the wait is 5 to 119 ms, landing the
            // kill at varied points in a write.
            QTest::qWait(QRandomGenerator::global()->bounded(5, 120));
            // kill() ends the child abruptly, without letting the store close or clean up.
            child.kill();
            QVERIFY(child.waitForFinished(30000));
            const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
            // Each child counts from 1, so the last number it printed is added to the total.
            reported += lines.last().toLongLong();
        }
        QCOMPARE(integrity(file), QStringLiteral("ok"));
        const qint64 stored = rawCount(file, "SELECT count(*) FROM review");
        // Each kill can fall between a commit and its print, so at most kRounds grades exceed the
        // reported total.
        QVERIFY2(stored >= reported && stored <= reported + kRounds,
            qPrintable(QStringLiteral("%1 stored, %2 reported").arg(stored).arg(reported)));
        // Every grade moved its card and its day's totals on in the same transaction.
        QCOMPARE(rawCount(file, "SELECT sum(reps) FROM card"), stored);
        QCOMPARE(rawCount(file, "SELECT sum(reviews) FROM day"), stored);
    }

    void twoCopiesKeepEveryGrade()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("progress.sqlite"));
        constexpr int kGrades = 150;
        QProcess one, two;
        // Both are started before either is waited on, so they write the same file at the same
        // time.
        for (QProcess *p : { &one, &two })
            p->start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--grade-count"), file, QString::number(kGrades) });
        for (QProcess *p : { &one, &two }) {
            QVERIFY(p->waitForFinished(120000));
            // A nonzero exit means an AppError reached main, which printed it to standard error.
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(rawCount(file, "SELECT count(*) FROM review"), qint64(2 * kGrades));
        QCOMPARE(rawCount(file, "SELECT sum(reps) FROM card"), qint64(2 * kGrades));
        QCOMPARE(rawCount(file, "SELECT sum(reviews) FROM day"), qint64(2 * kGrades));
        // Five cards: both copies' grades went to the same q1 to q5 in one shared bank.
        QCOMPARE(rawCount(file, "SELECT count(*) FROM card"), qint64(5));
    }
};

int main(int argc, char **argv)
{
    // Child modes are checked before QCoreApplication and QTest start, so a child only grades. An
    // AppError ends it with exit code 1 and its message.
    try {
        if (argc == 3 && std::strcmp(argv[1], "--grade-loop") == 0)
            return gradeLoop(argv[2]);
        if (argc == 4 && std::strcmp(argv[1], "--grade-count") == 0)
            return gradeCount(argv[2], std::atoi(argv[3]));
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // QProcess and qWait in the tests need an application object. The arguments pass through, so
    // the test selection options still work.
    QCoreApplication app(argc, argv);
    TestProgress test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_progress.moc"
