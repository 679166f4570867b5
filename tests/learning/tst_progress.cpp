// The progress file: grades kept and read back, edited questions starting
// afresh, foreign and broken files refused untouched, a killed writer never
// damaging the file, and two writers never losing a grade.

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

constexpr qint64 kDay = fsrs::kMsPerDay;
constexpr qint64 kT0 = 1'700'000'000'000;

QuestionKey key(int id, const QString &section = QStringLiteral("ParlovaA"))
{
    return { section, id, questionTextHash(QStringLiteral("Q%1").arg(id), QStringLiteral("A%1").arg(id)) };
}

void rawSql(const QString &file, const char *sql)
{
    sqlite3 *db { nullptr };
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char *msg { nullptr };
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    const QString text = QString::fromUtf8(msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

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
    auto store = ProgressStore::open(QString::fromLocal8Bit(file));
    const qint64 bank = store->bankNumber(QStringLiteral("bank"));
    const fsrs::Scheduler scheduler;
    for (long n = 1;; ++n) {
        const auto rating = static_cast<fsrs::Rating>(1 + QRandomGenerator::global()->bounded(4));
        store->grade(bank, key(1 + int(n % 50)), rating, kT0 + n * 1000, scheduler);
        std::printf("%ld\n", n);
        std::fflush(stdout);
    }
}

// Grades the same five questions `count` times.
int gradeCount(const char *file, int count)
{
    auto store = ProgressStore::open(QString::fromLocal8Bit(file));
    const qint64 bank = store->bankNumber(QStringLiteral("bank"));
    const fsrs::Scheduler scheduler;
    for (int n = 0; n < count; ++n)
        store->grade(bank, key(1 + n % 5), fsrs::Rating::Good, kT0 + n, scheduler);
    return 0;
}

} // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void gradesAreKeptAndReadBack()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sub/progress.sqlite"));
        const fsrs::Scheduler scheduler;
        fsrs::Card expected;
        {
            auto store = ProgressStore::open(file);
            const qint64 bank = store->bankNumber(QStringLiteral("sha256:ab"));
            QCOMPARE(store->bankNumber(QStringLiteral("sha256:ab")), bank);
            store->grade(bank, key(7), fsrs::Rating::Good, kT0, scheduler);
            store->grade(bank, key(7), fsrs::Rating::Again, kT0 + kDay / 2, scheduler);
            store->grade(bank, key(8, QStringLiteral("ParlovaB")), fsrs::Rating::Easy, kT0, scheduler);
            expected = scheduler.review(scheduler.review({}, fsrs::Rating::Good, kT0), fsrs::Rating::Again,
                kT0 + kDay / 2);
        }
        auto store = ProgressStore::open(file);
        const qint64 bank = *store->findBank(QStringLiteral("sha256:ab"));
        const fsrs::Card got = store->card(bank, key(7));
        QVERIFY(got.reviewed);
        QCOMPARE(got.stability, expected.stability);
        QCOMPARE(got.difficulty, expected.difficulty);
        QCOMPARE(got.dueMs, expected.dueMs);
        QCOMPARE(store->reviewCount(bank), qint64(3));
        QCOMPARE(store->firstGradeCount(bank, kT0), qint64(2));
        QCOMPARE(store->cards(bank).size(), std::size_t(2));
        QCOMPARE(store->cards(bank, QStringLiteral("ParlovaB")).size(), std::size_t(1));
        QCOMPARE(store->nextDueAfter(bank, kT0, QStringLiteral("ParlovaA")), expected.dueMs);
        QCOMPARE(rawCount(file, "SELECT lapses FROM card WHERE question = 7"), qint64(1));
        QVERIFY(QFile::exists(file + QStringLiteral("-wal"))); // write-ahead logging
        QVERIFY(!store->findBank(QStringLiteral("other")).has_value());
    }

    void editedQuestionStartsAfresh()
    {
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("p.sqlite")));
        const qint64 bank = store->bankNumber(QStringLiteral("b"));
        store->grade(bank, key(1), fsrs::Rating::Easy, kT0, fsrs::Scheduler());
        QuestionKey edited = key(1);
        edited.textHash = questionTextHash(QStringLiteral("Q1 (reworded)"), QStringLiteral("A1"));
        QVERIFY(!store->card(bank, edited).reviewed);
        QVERIFY(store->card(bank, key(1)).reviewed);
        // A list is hashed as one question at a time would be, whether it is
        // shared among threads (odd sizes, with a remainder) or not.
        for (const int count : { 0, 1, 9'999, 20'003 }) {
            std::vector<QuestionRecord> records;
            for (int i = 0; i < count; ++i)
                records.push_back({ QString::number(i), QStringLiteral("Q%1").arg(i), QStringLiteral("A%1").arg(i) });
            const std::vector<qint64> hashes = questionTextHashes(records);
            QCOMPARE(hashes.size(), records.size());
            for (int i = 0; i < count; ++i)
                QCOMPARE(hashes[std::size_t(i)],
                    questionTextHash(records[std::size_t(i)].question, records[std::size_t(i)].answer));
        }
        QVERIFY(questionTextHash(QStringLiteral("ab"), QStringLiteral("c"))
            != questionTextHash(QStringLiteral("a"), QStringLiteral("bc")));
    }

    void forgetTouchesOneBankOnly()
    {
        QTemporaryDir dir;
        auto store = ProgressStore::open(dir.filePath(QStringLiteral("p.sqlite")));
        const qint64 one = store->bankNumber(QStringLiteral("one"));
        const qint64 two = store->bankNumber(QStringLiteral("two"));
        store->grade(one, key(1), fsrs::Rating::Good, kT0, fsrs::Scheduler());
        store->grade(two, key(1), fsrs::Rating::Good, kT0, fsrs::Scheduler());
        store->forget(one);
        QCOMPARE(store->reviewCount(one), qint64(0));
        QVERIFY(!store->card(one, key(1)).reviewed);
        QCOMPARE(store->reviewCount(two), qint64(1));
    }

    // Grades under a bank's content hash move to the ID it was given, unless
    // the ID has grades of its own (two histories are not merged).
    void gradesMoveToTheBanksId_data()
    {
        QTest::addColumn<QString>("before"); // banks made first: "hash", "id", "id graded"
        QTest::addColumn<bool>("moved");
        QTest::addColumn<qint64>("underHash");
        QTest::addColumn<qint64>("underId");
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
        QCOMPARE(store->hasIdentityLike(QStringLiteral("sha256:")), before.contains(QLatin1String("hash")));
        QCOMPARE(store->adoptIdentity(hash, id), moved);
        const auto count = [&](const QString &identity) {
            const auto bank = store->findBank(identity);
            return bank ? store->reviewCount(*bank) : 0;
        };
        QCOMPARE(count(hash), underHash);
        QCOMPARE(count(id), underId);
        QCOMPARE(count(QStringLiteral("uuid:other")), qint64(1));
        if (moved) {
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
        const QString path = ProgressStore::defaultPath();
        qputenv("XDG_DATA_HOME", old);
        QCOMPARE(path, dir.path() + QStringLiteral("/talking-parlova/progress.sqlite"));
    }

    void badFilesAreRefusedUntouched_data()
    {
        QTest::addColumn<QByteArray>("sql"); // run on a fresh SQLite file; empty: write `bytes`
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("cause");
        QTest::newRow("not a database") << QByteArray() << QByteArray(5000, 'x')
                                        << QStringLiteral("not a database");
        QTest::newRow("another program's") << QByteArray("CREATE TABLE notes(t TEXT);") << QByteArray()
                                           << QStringLiteral("not a Talking Parlova progress file");
        QTest::newRow("newer layout") << QByteArray("PRAGMA application_id = 1414557810; PRAGMA user_version = 2;"
                                                    "CREATE TABLE bank(id INTEGER PRIMARY KEY);")
                                      << QByteArray() << QStringLiteral("newer version");
        QTest::newRow("a trigger")
            << QByteArray("PRAGMA application_id = 1414557810; PRAGMA user_version = 1;"
                          "CREATE TABLE bank(id INTEGER PRIMARY KEY, identity TEXT);"
                          "CREATE TRIGGER t AFTER INSERT ON bank BEGIN DELETE FROM bank; END;")
            << QByteArray() << QStringLiteral("views or triggers");
        QTest::newRow("a column missing")
            << QByteArray("PRAGMA application_id = 1414557810; PRAGMA user_version = 1;"
                          "CREATE TABLE bank(id INTEGER PRIMARY KEY, identity TEXT);")
            << QByteArray() << QStringLiteral("tables are not as expected");
    }

    void badFilesAreRefusedUntouched()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("progress.sqlite"));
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
        QCOMPARE(fileHash(file), before);
    }

    void folderInTheWay()
    {
        QTemporaryDir dir;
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
            child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--grade-loop"), file });
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(30000));
            QTest::qWait(QRandomGenerator::global()->bounded(5, 120));
            child.kill();
            QVERIFY(child.waitForFinished(30000));
            const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
            reported += lines.last().toLongLong();
        }
        QCOMPARE(integrity(file), QStringLiteral("ok"));
        const qint64 stored = rawCount(file, "SELECT count(*) FROM review");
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
        for (QProcess *p : { &one, &two })
            p->start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--grade-count"), file, QString::number(kGrades) });
        for (QProcess *p : { &one, &two }) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(rawCount(file, "SELECT count(*) FROM review"), qint64(2 * kGrades));
        QCOMPARE(rawCount(file, "SELECT sum(reps) FROM card"), qint64(2 * kGrades));
        QCOMPARE(rawCount(file, "SELECT sum(reviews) FROM day"), qint64(2 * kGrades));
        QCOMPARE(rawCount(file, "SELECT count(*) FROM card"), qint64(5));
    }
};

int main(int argc, char **argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "--grade-loop") == 0)
            return gradeLoop(argv[2]);
        if (argc == 4 && std::strcmp(argv[1], "--grade-count") == 0)
            return gradeCount(argv[2], std::atoi(argv[3]));
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestProgress test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_progress.moc"
