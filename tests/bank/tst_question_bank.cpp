// The question store: the questions cursor over a section table, opening
// failures, the connect string, and that reading never writes.

#include "bank/bank_limits.h"
#include "bank/bank_sections.h"
#include "bank/question_bank.h"
#include "bank/question_cursor.h"
#include "bank/question_identity.h"
#include "bank/untrusted_sqlite.h"
#include "platform/errors.h"
#include "platform/program_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <sqlcipher/sqlite3.h>

#include <climits>

using namespace parlova;

namespace {

// The password holds ';', '{' and '}', the characters the connect string treats specially, so
// every bank opened through connectString(kPassword) also tests that the password is quoted and
// read back whole.
const QString kPassword = QStringLiteral("t3st;pa{ss}word");

// A bank with a section of 40 questions, an empty one and a short one.
void writeFixture(const QString &file)
{
    // Section A holds IDs 1 to 40 in order, so ID k stands at position k-1; the cursor rows depend
    // on this, e.g. first then move:39 gives position 39 and ID "40".
    BankSection a { QStringLiteral("ParlovaA"), {} };
    // Each answer has an embedded newline, which multiLineTextArrivesWhole checks at question 7.
    for (int k = 1; k <= 40; ++k)
        a.questions.push_back(
            { k, QStringLiteral("Question %1").arg(k), QStringLiteral("Answer %1\nsecond line").arg(k) });
    // B has no questions and gives the empty-table rows, where the cursor is before the first and
    // past the last at once.
    BankSection b { QStringLiteral("ParlovaB"), {} };
    // C's rows are given as IDs 3, 1, 2; the row "rows come in ID order" expects two nexts from
    // the start to reach ID 3, so the cursor must order by ID, not by the order of insertion.
    BankSection c { QStringLiteral("ParlovaC"),
        { { 3, QStringLiteral("Q3"), QStringLiteral("A3") },
            { 1, QStringLiteral("Q1"), QStringLiteral("A1") },
            { 2, QStringLiteral("Q2"), QStringLiteral("A2") } } };
    // Several tests depend on this file staying as written: openFailures copies it and drops its
    // ParlovaBank and ParlovaSections tables, and nothingWritten checks that reading it changes
    // nothing.
    writeBank(file, kPassword, { a, b, c });
}

// Runs SQL on a new or existing file through SQLCipher; an empty key leaves it plain.
void rawSql(const QString &file, const QByteArray &key, const char *sql)
{
    // Test helper that runs SQL directly, bypassing the bank code, so tests can build files the
    // writer would refuse.
    sqlite3 *db { nullptr };
    // sqlite3_open creates the file when it does not exist, so this helper also makes the new raw
    // databases (plain.db, odd.mdb, hostile.mdb).
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    // With an empty key keyBankConnection is never called, so the file stays unencrypted;
    // openFailures uses this for the plain SQLite row.
    if (!key.isEmpty())
        QCOMPARE(keyBankConnection(db, QString::fromUtf8(key)), SQLITE_OK);
    char *msg { nullptr };
    // sqlite3_exec runs each semicolon-separated statement in turn and stops at the first error;
    // msg receives an allocated message only when one fails.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    // Copies the message before sqlite3_free releases it; a null message becomes an empty string.
    const QString text = QString::fromUtf8(msg ? msg : "");
    sqlite3_free(msg);
    // The handle is closed before the check so the file is released even when the check fails and
    // returns.
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

// Files of a folder with their size, modification time and content hash.
QStringList snapshot(const QString &dir)
{
    QStringList out;
    // Hidden files are listed too, and sorting by name gives the same order each time, so two
    // snapshots can be compared as plain lists.
    for (const QFileInfo &fi :
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile f(fi.filePath());
        f.open(QIODevice::ReadOnly);
        // Each line joins name, size, modification time in milliseconds and the SHA-256 of the
        // content, so a rewrite shows up even if it keeps the same size.
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(fi.fileName())
                   .arg(fi.size())
                   .arg(fi.lastModified().toMSecsSinceEpoch())
                   .arg(QString::fromLatin1(
                       QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    return out;
}

} // namespace

// All tests share one temporary folder; bank_ is the fixture written once by initTestCase and read
// by many tests, and nothingWritten checks that reading leaves the whole folder unchanged.
class tst_question_bank : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString bank_;

    // Sets the three fields a cursor opens from (file, connect string, section table); the caller
    // still has to call open() afterwards.
    void point(QuestionCursor &rs, const QString &table) const
    {
        rs.bankFile = bank_;
        rs.connectString = connectString(kPassword);
        rs.sectionTable = table;
    }

private slots:
    void initTestCase()
    {
        // Qt's test mode points the standard locations at test folders, so the run does not touch
        // the user's real settings or data.
        QStandardPaths::setTestModeEnabled(true);
        // An invalid temporary folder would make every path below point nowhere, so this is
        // checked before any file is written.
        QVERIFY(dir_.isValid());
        bank_ = dir_.filePath(QStringLiteral("bank.mdb"));
        // Built once for the whole run; the test functions assume it is present and unchanged.
        writeFixture(bank_);
    }

    // A script of cursor operations and where the cursor must stand after it.
    // When `error` is set, the last operation must fail with that description
    // and leave the cursor where the others put it.
    void cursor_data()
    {
        // Each row is a table to open, a space-separated script of moves, and the state expected
        // after the script.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("ops");
        // Empty means every step must succeed; otherwise only the last step may throw, and with
        // exactly this description.
        QTest::addColumn<QString>("error");
        // Expected ID in the bound record; empty means no current record, so the record must be
        // blank.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("bof");
        QTest::addColumn<bool>("eof");
        // Expected zero-based position; -1 whenever the cursor is off either end.
        QTest::addColumn<int>("pos");

        const QString A = QStringLiteral("ParlovaA"), B = QStringLiteral("ParlovaB"),
                      C = QStringLiteral("ParlovaC");
        // The empty QString stands for "no error expected" in the error column.
        const QString none;
        const QString noRecord = QStringLiteral("No current record.");
        // clang-format off
        QTest::newRow("opens on the first record") << A << "" << none << "1" << false << false << 0;
        QTest::newRow("next") << A << "next next" << none << "3" << false << false << 2;
        QTest::newRow("last") << A << "last" << none << "40" << false << false << 39;
        // next from position 39 goes past the last, giving eof true and position -1, without an
        // error.
        QTest::newRow("next on last: past the last") << A << "last next" << none << "" << false << true << -1;
        // Once past the last, a further next throws, and the cursor stays where the earlier steps
        // left it.
        QTest::newRow("next when past the last fails") << A << "last next next" << noRecord << "" << false << true << -1;
        // last and previous both work from past the last and put the cursor back on ID 40.
        QTest::newRow("last from past the last") << A << "last next last" << none << "40" << false << false << 39;
        QTest::newRow("previous from past the last: last") << A << "last next prev" << none << "40" << false << false << 39;
        // previous from position 0 goes before the first, the mirror of next on the last.
        QTest::newRow("previous on first: before the first") << A << "prev" << none << "" << true << false << -1;
        QTest::newRow("previous when before the first fails") << A << "prev prev" << noRecord << "" << true << false << -1;
        QTest::newRow("next from before the first: first") << A << "prev next" << none << "1" << false << false << 0;
        QTest::newRow("first after moves") << A << "move:17 first" << none << "1" << false << false << 0;
        // From position 0, move:39 reaches 0 + 39 = 39, the last row, ID 40.
        QTest::newRow("move 39 from first: ID 40") << A << "first move:39" << none << "40" << false << false << 39;
        // 0 + 40 = 40, one more than the last position 39, so the cursor ends past the last
        // instead of failing.
        QTest::newRow("move 40 from first: past the last") << A << "first move:40" << none << "" << false << true << -1;
        // Adding INT_MAX to position 0 must still end past the last, not wrap around to a negative
        // position.
        QTest::newRow("move far past the end") << A << "move:2147483647" << none << "" << false << true << -1;
        QTest::newRow("move back from last") << A << "last move:-39" << none << "1" << false << false << 0;
        // move:5 reaches position 5 (ID 6); then 5 - 6 = -1, which lands before the first.
        QTest::newRow("move before the start") << A << "move:5 move:-6" << none << "" << true << false << -1;
        // From position 39, adding INT_MIN must land before the first, however far below zero the
        // sum falls.
        QTest::newRow("move far before the start") << A << "last move:-2147483648" << none << "" << true << false << -1;
        // move:0 from position 5 keeps ID 6 and still counts as a move, so the bound callback is
        // called once more.
        QTest::newRow("move 0 stays") << A << "move:5 move:0" << none << "6" << false << false << 5;
        // moveBy refuses to start from past the last, even though -1 from there would reach a
        // record.
        QTest::newRow("move when past the last fails") << A << "last next move:-1" << noRecord << "" << false << true << -1;
        QTest::newRow("move when before the first fails") << A << "prev move:1" << noRecord << "" << true << false << -1;
        // refresh reopens the table, so it goes back to position 0 whatever the earlier moves
        // were.
        QTest::newRow("reopening goes back to the first") << A << "move:20 refresh" << none << "1" << false << false << 0;
        QTest::newRow("rows come in ID order") << C << "next next" << none << "3" << false << false << 2;
        // Opening an empty table succeeds and sets both beforeFirst and afterLast.
        QTest::newRow("empty table") << B << "" << none << "" << true << true << -1;
        QTest::newRow("empty: next fails") << B << "next" << noRecord << "" << true << true << -1;
        QTest::newRow("empty: previous fails") << B << "prev" << noRecord << "" << true << true << -1;
        QTest::newRow("empty: first fails") << B << "first" << noRecord << "" << true << true << -1;
        QTest::newRow("empty: last fails") << B << "last" << noRecord << "" << true << true << -1;
        // On an empty table even move:0 fails, because there is no current record to move from.
        QTest::newRow("empty: move fails") << B << "move:0" << noRecord << "" << true << true << -1;
        // clang-format on
    }
    void cursor()
    {
        QFETCH(QString, table);
        QFETCH(QString, ops);
        QFETCH(QString, error);
        QFETCH(QString, id);
        QFETCH(bool, bof);
        QFETCH(bool, eof);
        QFETCH(int, pos);

        // A fresh cursor per row, so no row depends on another row's state.
        QuestionCursor rs;
        point(rs, table);
        // The bound record starts out "stale"; after the moves it must hold the current record or
        // be blank, so a stale value means no update was sent.
        QuestionRecord boxes { QStringLiteral("stale"), QStringLiteral("stale"), QStringLiteral("stale") };
        // Counts how many times the bound callback was called, to check one call per successful
        // move.
        int told = 0;
        // The callback receives the record the cursor is on after each change; it captures locals
        // by reference, so rs must not outlive them.
        rs.bind([&](const QuestionRecord &r) {
            boxes = r;
            ++told;
        });
        rs.open();
        QVERIFY(rs.isOpen());

        // SkipEmptyParts makes the empty script "" run no steps at all.
        const QStringList steps = ops.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < steps.size(); ++i) {
            const QString &op = steps[i];
            // Only the final step may throw, and only when the row gives an error.
            const bool last = i == steps.size() - 1;
            const int toldBefore = told;
            try {
                // An unknown operation in a data row fails the test at once instead of being
                // skipped.
                if (op == QLatin1String("next"))
                    rs.moveNext();
                else if (op == QLatin1String("prev"))
                    rs.movePrevious();
                else if (op == QLatin1String("first"))
                    rs.moveFirst();
                else if (op == QLatin1String("last"))
                    rs.moveLast();
                else if (op == QLatin1String("refresh"))
                    rs.open();
                else if (op.startsWith(QLatin1String("move:")))
                    rs.moveBy(op.mid(5).toInt());
                else
                    QFAIL(qPrintable(op));
                // Reached only when the step did not throw; a last step that was supposed to fail
                // makes the row fail here.
                QVERIFY2(!(last && !error.isEmpty()), "the last operation should have failed");
                // The boxes hear of every move before it returns.
                QCOMPARE(told, toldBefore + 1);
                // The callback ran before the move returned, so the record it received already
                // matches current().
                QCOMPARE(boxes.id, rs.current().id);
            } catch (const AppError &e) {
                // A throw on an earlier step, or when no error was expected, fails the row and
                // prints the step with its message.
                QVERIFY2(last && !error.isEmpty(), qPrintable(op + QStringLiteral(": ") + e.description()));
                // Failing moves report NoCurrentRecord; failures on open use CannotOpenStore
                // instead.
                QCOMPARE(e.number(), err::NoCurrentRecord);
                QCOMPARE(e.description(), error);
            }
        }

        // Checks the final state after all steps, including any step that threw, which must have
        // left this state alone.
        QCOMPARE(rs.beforeFirst(), bof);
        QCOMPARE(rs.afterLast(), eof);
        QCOMPARE(rs.position(), pos);
        QCOMPARE(boxes.id, id);
        // With a current record, all three fields of the bound record match current() and the
        // question is not empty.
        if (!id.isEmpty()) {
            QCOMPARE(boxes.question, rs.current().question);
            QCOMPARE(boxes.answer, rs.current().answer);
            QVERIFY(!boxes.question.isEmpty());
        } else {
            // Off either end the record is blanked, not left holding its last or stale values.
            QVERIFY(boxes.question.isEmpty() && boxes.answer.isEmpty());
        }
    }

    void multiLineTextArrivesWhole()
    {
        QuestionCursor rs;
        point(rs, QStringLiteral("ParlovaA"));
        rs.open();
        // moveBy(6) from position 0 reaches position 6, the record with ID 7.
        rs.moveBy(6);
        QCOMPARE(rs.current().question, QStringLiteral("Question 7"));
        QCOMPARE(rs.current().answer, QStringLiteral("Answer 7\nsecond line"));
        // count() is the size of the whole table, whatever the current position.
        QCOMPARE(rs.count(), 40);
    }

    // A section's questions and answers each have a language; a bank of
    // before (its section list without the answers' column) reads as one
    // language per section, and one the same on both sides keeps only one.
    void answerLanguages()
    {
        const QString file = dir_.filePath(QStringLiteral("bilingual.mdb"));
        // The fourth and fifth fields of a section are its question and answer language: ru/en-GB,
        // de/de, and fr with no answer language.
        writeBank(file, kPassword,
            { { QStringLiteral("Words"), { { 1, QStringLiteral("собака"), QStringLiteral("dog") } }, {},
                  QStringLiteral("ru"), QStringLiteral("en-GB") },
                { QStringLiteral("Same"), { { 1, QStringLiteral("q"), QStringLiteral("a") } }, {},
                    QStringLiteral("de"), QStringLiteral("de") },
                { QStringLiteral("One"), { { 1, QStringLiteral("q"), QStringLiteral("a") } }, {},
                    QStringLiteral("fr") } });
        // Opens the bank through QuestionBank::open and formats each section as "<pair> <answer
        // speech>".
        const auto languages = [](const QString &bank) {
            QStringList out;
            const auto opened = QuestionBank::open(bank, kPassword);
            for (const SectionInfo &s : opened->info().sections)
                out << languagePairText(s.language, s.answerLanguage) + u' ' + s.answerSpeech();
            return out;
        };
        // de/de collapses to "de", and a section without an answer language takes its question
        // language for speech ("fr fr").
        QCOMPARE(languages(file), (QStringList { "ru/en-GB en-GB", "de de", "fr fr" }));

        const QString before = dir_.filePath(QStringLiteral("before-answers.mdb"));
        // QFile::copy does not overwrite an existing file, so any leftover copy is removed first.
        QFile::remove(before);
        QVERIFY(QFile::copy(file, before));
        // Rebuilds ParlovaSections with only its first four columns, so the copy no longer has the
        // AnswerLanguage column.
        rawSql(before, kPassword.toUtf8(),
            "CREATE TABLE Old AS SELECT Position, TableName, Title, Language FROM ParlovaSections;"
            "DROP TABLE ParlovaSections; ALTER TABLE Old RENAME TO ParlovaSections");
        // Without that column each section's answers take its question language, so "ru/en-GB"
        // becomes "ru ru".
        QCOMPARE(languages(before), (QStringList { "ru ru", "de de", "fr fr" }));

        // "en us" contains a space, so it is not a language tag and writeBank throws instead of
        // writing the bank.
        QVERIFY_THROWS_EXCEPTION(AppError,
            writeBank(dir_.filePath(QStringLiteral("badpair.mdb")), kPassword,
                { { QStringLiteral("W"), {}, {}, QStringLiteral("ru"), QStringLiteral("en us") } }));
    }

    // "ru" or "ru/en" as people write a section's languages.
    void languagePairs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        // The answer column is empty when only one language is given.
        QTest::newRow("one") << "ru" << true << "ru" << "";
        QTest::newRow("two") << "ru/en-GB" << true << "ru" << "en-GB";
        // The same language on both sides parses as one language, so the answer comes back empty.
        QTest::newRow("twice the same") << "de/de" << true << "de" << "";
        // A missing half on either side of the slash is refused, as is a third part or a tag that
        // is not valid.
        QTest::newRow("empty answer") << "ru/" << false << "" << "";
        QTest::newRow("empty question") << "/en" << false << "" << "";
        QTest::newRow("three") << "ru/en/de" << false << "" << "";
        QTest::newRow("bad tag") << "ru/en us" << false << "" << "";
    }

    void languagePairs()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QString q;
        QString a;
        // On failure both outputs stay empty; the data rows expect "" for q and a whenever ok is
        // false.
        QCOMPARE(parseLanguagePair(text, &q, &a), ok);
        QCOMPARE(q, question);
        QCOMPARE(a, answer);
        // Round trip: "ru/en-GB" gives back its own text, while "de/de" parses to q "de" and a ""
        // and so formats as "de".
        if (ok)
            QCOMPARE(languagePairText(q, a), answer.isEmpty() ? question : text);
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("cause");

        // Used by every row except the wrong-password and no-password rows.
        const QString good = connectString(kPassword);
        const QString plain = dir_.filePath(QStringLiteral("plain.db"));
        // Written without a key, so this file is plain SQLite even though its table has the right
        // columns.
        rawSql(plain, {}, "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT)");
        const QString empty = dir_.filePath(QStringLiteral("empty.mdb"));
        // Opening for writing creates a file of zero bytes.
        QFile(empty).open(QIODevice::WriteOnly);
        const QString junk = dir_.filePath(QStringLiteral("junk.mdb"));
        {
            QFile f(junk);
            f.open(QIODevice::WriteOnly);
            // 4096 bytes of 'x' are neither a plain SQLite file nor one the password can open.
            f.write(QByteArray(4096, 'x'));
        }
        const QString noColumn = dir_.filePath(QStringLiteral("nocolumn.mdb"));
        // Keyed and in the right format, but the table has no Answer column.
        rawSql(noColumn, kPassword.toUtf8(), "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT)");
        // A bank from before named sections: no section list, the classic four.
        const QString classic = dir_.filePath(QStringLiteral("classic.mdb"));
        // Dropping ParlovaBank and ParlovaSections gives a bank without a section list, which
        // falls back to the classic section tables.
        QVERIFY(QFile::copy(bank_, classic));
        rawSql(classic, kPassword.toUtf8(), "DROP TABLE ParlovaBank; DROP TABLE ParlovaSections");
        // Section lists that must not be followed.
        const auto tampered = [&](const char *name, const char *sql) {
            const QString file = dir_.filePath(QString::fromLatin1(name));
            QFile::remove(file);
            QFile::copy(bank_, file);
            rawSql(file, kPassword.toUtf8(), sql);
            return file;
        };
        // The section list still names ParlovaC; the expected message names ParlovaC although
        // ParlovaA is opened, so every listed section is checked on open.
        const QString goneTable = tampered("gone.mdb", "DROP TABLE ParlovaC");
        // Adds a list entry for a view; it must be refused rather than read as if it were a table.
        const QString view = tampered("view.mdb",
            "CREATE VIEW Sneaky AS SELECT 1 AS ID, 'q' AS Question, 'a' AS Answer;"
            "INSERT INTO ParlovaSections (Position, TableName, Title, Language) VALUES (9, 'Sneaky', 'S', 'en')");
        // The listed name contains a quote and a whole SQL statement; the expected cause says it
        // is not a section table name, so the name is rejected before any use.
        const QString badName = tampered("badname.mdb",
            "INSERT INTO ParlovaSections (Position, TableName, Title, Language) VALUES (9, 'ParlovaA\"; DROP TABLE ParlovaA; --', 'S', 'en')");
        // Sets the language of every section to a value that is not a tag; the message names
        // ParlovaA, the first section.
        const QString badLanguage = tampered("badlang.mdb", "UPDATE ParlovaSections SET Language = 'en us!'");
        // "ru/en" is a pair, not a single tag, so it is not allowed in the AnswerLanguage column.
        const QString badAnswerLanguage = tampered("badanswerlang.mdb",
            "UPDATE ParlovaSections SET AnswerLanguage = 'ru/en' WHERE TableName = 'ParlovaB'");
        // Emptying ParlovaBank removes the bank's identity, which is checked to be present and a
        // UUID.
        const QString noIdentity = tampered("noid.mdb", "DELETE FROM ParlovaBank");
        // Replaces the section list itself with a view, which is refused like any other view.
        const QString metaView = tampered("metaview.mdb",
            "DROP TABLE ParlovaSections; CREATE VIEW ParlovaSections AS SELECT 1 AS Position, "
            "'ParlovaA' AS TableName, 'A' AS Title, 'en' AS Language");

        // clang-format off
        QTest::newRow("missing file") << dir_.filePath(QStringLiteral("nowhere.mdb")) << good << "ParlovaA" << "file not found";
        QTest::newRow("a folder") << dir_.path() << good << "ParlovaA" << "it is a folder, not a file";
        QTest::newRow("wrong password") << bank_ << connectString(QStringLiteral("guess")) << "ParlovaA" << "wrong password or not a question bank";
        QTest::newRow("not a database") << junk << good << "ParlovaA" << "wrong password or not a question bank";
        QTest::newRow("plain SQLite file") << plain << good << "ParlovaA" << "it is a plain SQLite file, not an encrypted question bank";
        QTest::newRow("empty file") << empty << good << "ParlovaA" << "the file is empty, not a question bank";
        // "Access" has no pwd key (see connectPassword_data), so no password is found.
        QTest::newRow("no password") << bank_ << "Access" << "ParlovaA" << "no password is set";
        // In a classic bank the name ParlovaD is allowed, so the cause is only that the table is
        // missing.
        QTest::newRow("missing table") << classic << good << "ParlovaD" << "the table ParlovaD is missing";
        // A bank with a section list refuses names not in that list and names the sections it
        // holds.
        QTest::newRow("not a listed section") << bank_ << good << "ParlovaD" << "\"ParlovaD\" is not one of its sections (ParlovaA, ParlovaB, ParlovaC)";
        QTest::newRow("listed table gone") << goneTable << good << "ParlovaA" << "the table ParlovaC is missing";
        QTest::newRow("listed view") << view << good << "ParlovaA" << "Sneaky is a view, not a table of questions";
        QTest::newRow("listed bad name") << badName << good << "ParlovaA" << "which is not a section table name";
        QTest::newRow("bad language") << badLanguage << good << "ParlovaA" << "the language of section ParlovaA is not a language tag";
        QTest::newRow("bad answer language") << badAnswerLanguage << good << "ParlovaA" << "the language of the answers of section ParlovaB is not a language tag";
        QTest::newRow("no identity") << noIdentity << good << "ParlovaA" << "its identity is missing or not a UUID";
        QTest::newRow("section list a view") << metaView << good << "ParlovaA" << "ParlovaSections is a view, not a table of questions";
        QTest::newRow("missing column") << noColumn << good << "ParlovaA" << "the table ParlovaA does not have every column it needs (ID, Question, Answer)";
        // The same quoted name passed as the table to open is refused as not one of the sections.
        QTest::newRow("not a section") << bank_ << good << "ParlovaA\"; DROP TABLE ParlovaA; --" << "is not one of its sections";
        // clang-format on
    }
    void openFailures()
    {
        QFETCH(QString, file);
        QFETCH(QString, connect);
        QFETCH(QString, table);
        QFETCH(QString, cause);

        // Open on good settings first, so the failure must also clear the boxes.
        QuestionCursor rs;
        point(rs, QStringLiteral("ParlovaA"));
        QuestionRecord boxes;
        rs.bind([&](const QuestionRecord &r) { boxes = r; });
        rs.open();
        QCOMPARE(boxes.id, QStringLiteral("1"));

        // Recorded before the open, so the check below shows that a missing file is not created by
        // the failed open.
        const bool existed = QFileInfo::exists(file);
        rs.bankFile = file;
        rs.connectString = connect;
        rs.sectionTable = table;
        try {
            rs.open();
            QFAIL("the store opened");
        } catch (const AppError &e) {
            // Every opening failure uses CannotOpenStore, whatever its cause.
            QCOMPARE(e.number(), err::CannotOpenStore);
            QVERIFY2(e.description().contains(cause), qPrintable(e.description()));
            // The message names the file with the platform's native separators.
            QVERIFY2(e.description().contains(QDir::toNativeSeparators(file)), qPrintable(e.description()));
            // The message never contains the password, even when the failure is about the
            // password.
            QVERIFY(!e.description().contains(kPassword));
        }
        QCOMPARE(QFileInfo::exists(file), existed); // a missing file is never created

        // Closed: no current record, blank boxes, and every move fails.
        QVERIFY(!rs.isOpen());
        // After a failed open the cursor is closed: both ends true, position -1, and the moves
        // below all throw.
        QVERIFY(rs.beforeFirst() && rs.afterLast());
        QCOMPARE(rs.position(), -1);
        QVERIFY(boxes.id.isEmpty() && boxes.question.isEmpty() && boxes.answer.isEmpty());
        QVERIFY_THROWS_EXCEPTION(AppError, rs.moveNext());
        QVERIFY_THROWS_EXCEPTION(AppError, rs.moveFirst());
        QVERIFY_THROWS_EXCEPTION(AppError, rs.moveBy(1));
    }

    // Tables made by other means: text IDs, NULLs and numbers of any kind are
    // shown as text, never a crash.
    void oddFieldsReadAsText()
    {
        const QString file = dir_.filePath(QStringLiteral("odd.mdb"));
        // The columns have no declared types, so each row can hold text, NULL, integer, real or
        // blob values.
        rawSql(file, kPassword.toUtf8(),
            "CREATE TABLE ParlovaA (ID, Question, Answer);"
            "INSERT INTO ParlovaA VALUES ('x7', 'text id', NULL);"
            "INSERT INTO ParlovaA VALUES (2, NULL, 'no question');"
            "INSERT INTO ParlovaA VALUES (NULL, 'no id', 'a');"
            "INSERT INTO ParlovaA VALUES (1.5, 12, X'C3A9');");
        // sectionTable is never set here; the rows read are those of ParlovaA.
        QuestionCursor rs;
        rs.bankFile = file;
        rs.connectString = connectString(kPassword);
        rs.open();
        QStringList seen;
        // Steps until afterLast; moveNext on the last row goes past it without throwing, which
        // ends the loop.
        for (; !rs.afterLast(); rs.moveNext()) {
            const QuestionRecord r = rs.current();
            seen << r.id + QLatin1Char('|') + r.question + QLatin1Char('|') + r.answer;
        }
        // The NULL ID comes first, then the numbers 1.5 and 2, then the text 'x7', as SQLite
        // orders values by ID; NULLs read as "", numbers as their text, and the blob's bytes as
        // UTF-8 text.
        QCOMPARE(seen,
            (QStringList { QStringLiteral("|no id|a"), QStringLiteral("1.5|12|\u00e9"),
                QStringLiteral("2||no question"), QStringLiteral("x7|text id|") }));
    }

    // What a bank may name a section table and tag its language with; the
    // bank is refused when a listed section breaks either.
    void sectionNamesAndLanguages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tableName");
        QTest::addColumn<bool>("languageTag");
        // A table name starts with an ASCII letter, goes on with ASCII letters, digits or
        // underscores, and is at most kMaxTableName long.
        QTest::newRow("plain") << "ParlovaA" << true << false;
        QTest::newRow("underscore and digit") << "Verbs_2" << true << false;
        QTest::newRow("single letter") << "V" << true << false;
        QTest::newRow("leading digit") << "2Verbs" << false << false;
        QTest::newRow("leading underscore") << "_Verbs" << false << false;
        QTest::newRow("space") << "Verb s" << false << false;
        QTest::newRow("quote") << "Verbs\"" << false << false;
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("Глаголы") << false << false;
        // sqlite_master has a valid shape, but names of SQLite's own tables are refused.
        QTest::newRow("SQLite's own") << "sqlite_master" << false << false;
        QTest::newRow("longest name") << QString(bank_limits::kMaxTableName, u'a') << true << false;
        QTest::newRow("name one too long") << QString(bank_limits::kMaxTableName + 1, u'a') << false << false;
        QTest::newRow("empty") << "" << false << false;
        // A tag's first part is two or three letters; "engl", "e" and "e1" fail.
        QTest::newRow("two letters") << "en" << true << true;
        QTest::newRow("three letters") << "deu" << true << true;
        // Subtags of letters or digits follow a hyphen; these rows are not table names because of
        // the hyphen.
        QTest::newRow("region") << "pt-BR" << false << true;
        QTest::newRow("script and region") << "zh-Hant-TW" << false << true;
        QTest::newRow("digits in subtag") << "es-419" << false << true;
        // A subtag of eight characters passes and one of nine fails.
        QTest::newRow("eight-character subtag") << "de-1901abcd" << false << true;
        QTest::newRow("nine-character subtag") << "de-1901abcde" << false << false;
        QTest::newRow("four-letter language") << "engl" << true << false;
        QTest::newRow("one letter") << "e" << true << false;
        QTest::newRow("empty subtag") << "en--US" << false << false;
        QTest::newRow("trailing hyphen") << "en-" << false << false;
        // An underscore is fine in a table name but does not separate the parts of a tag.
        QTest::newRow("underscore separator") << "en_US" << true << false;
        QTest::newRow("digit language") << "e1" << true << false;
        // A tag of 33 characters passes and the one of 38 below fails, so the length limit falls
        // in between.
        QTest::newRow("four subtags, 33 characters") << "en-aaaaaaaa-bbbbbbbb-cccccccc-ddd" << false << true;
        QTest::newRow("tag over the limit") << "en-aaaaaaaa-bbbbbbbb-cccccccc-dddddddd" << false << false;
    }

    void sectionNamesAndLanguages()
    {
        QFETCH(QString, text);
        QFETCH(bool, tableName);
        QFETCH(bool, languageTag);
        QCOMPARE(isSectionTableName(text), tableName);
        QCOMPARE(isLanguageTag(text), languageTag);
    }

    void classicSectionTitles_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("title");
        // Only ParlovaA to ParlovaD, written exactly, get their final letter as title; every other
        // name is its own title.
        QTest::newRow("A") << "ParlovaA"
                           << "A";
        QTest::newRow("D") << "ParlovaD"
                           << "D";
        QTest::newRow("past D") << "ParlovaE"
                                << "ParlovaE";
        // Matching is case-sensitive, so "parlovaA" keeps its full name.
        QTest::newRow("lower case") << "parlovaA"
                                    << "parlovaA";
        QTest::newRow("longer") << "ParlovaAB"
                                << "ParlovaAB";
        QTest::newRow("own name") << "Verbs"
                                  << "Verbs";
    }

    void classicSectionTitles()
    {
        QFETCH(QString, table);
        QFETCH(QString, title);
        QCOMPARE(defaultSectionTitle(table), title);
    }

    void connectPassword_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("password");
        // Each row gives a connect string, whether a pwd key is found in it, and the value it must
        // give.
        QTest::newRow("the program's form") << ";pwd=$k_650ebf24$$" << true << "$k_650ebf24$$";
        QTest::newRow("key in capitals") << ";PWD=abc" << true << "abc";
        // Pairs are split on ';', and a first part with no '=' is skipped.
        QTest::newRow("after a type and another key") << "MS Access;database=x.mdb;Pwd=abc;" << true << "abc";
        // Only the first '=' separates key from value; later ones belong to the value.
        QTest::newRow("'=' inside the value") << ";pwd=a=b" << true << "a=b";
        // Spaces around the key are trimmed, but the value is kept from right after '=', leading
        // space included.
        QTest::newRow("spaces kept") << "; pwd = a b" << true << " a b";
        // A braced value runs to a single closing brace, and "}}" inside stands for one '}':
        // "{a;b}}c}" gives "a;b}c", and ";x=1" is the next pair.
        QTest::newRow("braced, with ; and }}") << ";pwd={a;b}}c};x=1" << true << "a;b}c";
        // Without a closing brace the value is taken as written, opening brace included.
        QTest::newRow("unclosed brace taken as written") << ";pwd={abc" << true << "{abc";
        QTest::newRow("first pwd wins") << ";pwd=one;pwd=two" << true << "one";
        // An empty value still counts as a password found.
        QTest::newRow("empty value") << ";pwd=" << true << "";
        QTest::newRow("design value") << "Access" << false << "";
        // The key must be exactly pwd, in any case; keys that only contain it do not match.
        QTest::newRow("pwd-like key") << ";pwdx=abc;xpwd=def" << false << "";
        QTest::newRow("nothing") << "" << false << "";
    }
    void connectPassword()
    {
        QFETCH(QString, connect);
        QFETCH(bool, found);
        QFETCH(QString, password);
        const auto got = parlova::connectPassword(connect);
        QCOMPARE(got.has_value(), found);
        if (found)
            QCOMPARE(*got, password);
    }

    void connectStringReadsBack()
    {
        // Passwords with ';', braces, surrounding spaces and text that looks like a pair must come
        // back unchanged after connectString and connectPassword.
        for (const char *pw : { "$k_650ebf24$$", "a;b", "{x}", "}};{", " spaced ", "pwd=x;" }) {
            const QString p = QString::fromUtf8(pw);
            QCOMPARE(parlova::connectPassword(connectString(p)).value_or(QStringLiteral("<none>")), p);
        }
        // A password with none of the special characters is written as ";pwd=" followed by the
        // password, unbraced.
        QCOMPARE(connectString(QStringLiteral("$k_650ebf24$$")), QStringLiteral(";pwd=$k_650ebf24$$"));
    }

    // The program's own settings: the shipped settings file holds the
    // password, the environment overrides it, and the built bank opens with it.
    void programSettingsOpenTheDemoBank()
    {
        // The variable is saved and cleared so the settings file alone decides the first connect
        // string; it is put back at the end.
        const QByteArray saved = qgetenv("PARLOVA_DB_PASSWORD");
        const bool wasSet = qEnvironmentVariableIsSet("PARLOVA_DB_PASSWORD");
        qunsetenv("PARLOVA_DB_PASSWORD");

        // PARLOVA_SOURCE_DIR is expected to be set by the build; its data folder holds the shipped
        // settings file.
        setProgramFolder(qEnvironmentVariable("PARLOVA_SOURCE_DIR") + QStringLiteral("/data"));
        QCOMPARE(bundledBankConnectString(), QStringLiteral(";pwd=$k_650ebf24$$"));
        // The value contains ';', so it comes back whole only if the connect string quotes it.
        qputenv("PARLOVA_DB_PASSWORD", "from;env");
        QCOMPARE(parlova::connectPassword(bundledBankConnectString()).value_or(QString()),
            QStringLiteral("from;env"));
        qunsetenv("PARLOVA_DB_PASSWORD");

        // PARLOVA_PROGRAM_DIR is the build's program folder, where the demo bank is expected
        // beside the program.
        const QString program = qEnvironmentVariable("PARLOVA_PROGRAM_DIR");
        setProgramFolder(program);
        QVERIFY2(QFileInfo::exists(bundledBankFile()), "the build puts the demo bank beside the program");
        QCOMPARE(
            QDir::cleanPath(bundledBankFile()), QDir::cleanPath(program + QStringLiteral("/Zentrademo.mdb")));
        // Taken before any read, to show that opening the bank writes nothing in the program
        // folder.
        const QStringList before = snapshot(program);
        // Every table from sectionTables() is expected to hold IDs 1 to 40 in the demo bank.
        for (const QString &table : sectionTables()) {
            QuestionCursor rs;
            rs.bankFile = bundledBankFile();
            rs.connectString = bundledBankConnectString();
            rs.sectionTable = table;
            rs.open();
            QCOMPARE(rs.count(), 40);
            QCOMPARE(rs.current().id, QStringLiteral("1"));
            rs.moveLast();
            QCOMPARE(rs.current().id, QStringLiteral("40"));
        }
        // Snapshots match only if no file in the folder changed in size, time or content.
        QCOMPARE(snapshot(program), before);
        // Clears the program folder so the tests that follow do not read the demo settings.
        setProgramFolder({});
        if (wasSet)
            qputenv("PARLOVA_DB_PASSWORD", saved);
    }

    // open() reads the file as it is now: a bank rebuilt under the cursor
    // (renamed into place by the authoring tool) shows its new questions.
    void refreshSeesAReplacedBank()
    {
        const QString file = dir_.filePath(QStringLiteral("replaced.mdb"));
        // First version of the bank: one question, "old".
        writeBank(file, kPassword,
            { { QStringLiteral("ParlovaA"), { { 1, QStringLiteral("old"), QStringLiteral("a") } } } });
        QuestionCursor rs;
        rs.bankFile = file;
        rs.connectString = connectString(kPassword);
        rs.open();
        QCOMPARE(rs.current().question, QStringLiteral("old"));
        // Rewritten while the cursor is still open on the old contents.
        writeBank(file, kPassword,
            { { QStringLiteral("ParlovaA"),
                { { 1, QStringLiteral("new"), QStringLiteral("a") },
                    { 2, QStringLiteral("two"), QStringLiteral("b") } } } });
        // open() reads the file again, so the new question and the new count of two are seen.
        rs.open();
        QCOMPARE(rs.current().question, QStringLiteral("new"));
        QCOMPARE(rs.count(), 2);
        // With the file gone, reopening throws instead of keeping the earlier rows.
        QFile::remove(file);
        QVERIFY_THROWS_EXCEPTION(AppError, rs.open());
    }

    // Banks made by a stranger: each read ends in its rows or in a message
    // naming the file and the cause, at once and in bounded memory.
    // Identities are kept per question, whatever the section's order; a
    // question the bank lists none for reads without one.
    void questionIdentities()
    {
        const QString file = dir_.filePath(QStringLiteral("identities.mdb"));
        // A question's fourth field is its identity; the questions are given as IDs 2, 1, 3, and
        // the third has none.
        BankSection verbs { QStringLiteral("Verbs"),
            { { 2, QStringLiteral("go"), QStringLiteral("идти"), QStringLiteral("f@3Xk#;Q9=") },
                { 1, QStringLiteral("be"), QStringLiteral("быть"), QStringLiteral("0a1b2c3d-aaaa-4bbb-8ccc-000000000001") },
                { 3, QStringLiteral("do"), QStringLiteral("делать") } } };
        BankSection nouns { QStringLiteral("Nouns"), { { 1, QStringLiteral("cat"), QStringLiteral("кошка"), QStringLiteral("cat-1") } } };
        writeBank(file, kPassword, { verbs, nouns });
        const auto bank = QuestionBank::open(file, kPassword);
        // listsQuestions is true because at least one question has an identity.
        QVERIFY(bank->info().listsQuestions);
        // readSection returns the rows by ID, and each identity stays with its own question
        // whatever the order they were given in.
        const auto rows = bank->readSection(QStringLiteral("Verbs"));
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].identity, QStringLiteral("0a1b2c3d-aaaa-4bbb-8ccc-000000000001"));
        // Printable punctuation, ';' and '=' included, is allowed in an identity.
        QCOMPARE(rows[1].identity, QStringLiteral("f@3Xk#;Q9="));
        QCOMPARE(rows[2].identity, QString());
        QCOMPARE(bank->readSection(QStringLiteral("Nouns")).front().identity, QStringLiteral("cat-1"));

        // A bank without any lists no table at all, and reads as before.
        const QString plain = dir_.filePath(QStringLiteral("plain.mdb"));
        writeBank(plain, kPassword,
            { { QStringLiteral("Nouns"), { { 1, QStringLiteral("cat"), QStringLiteral("кошка") } } } });
        const auto plainBank = QuestionBank::open(plain, kPassword);
        QVERIFY(!plainBank->info().listsQuestions);
        QCOMPARE(plainBank->readSection(QStringLiteral("Nouns")).front().identity, QString());
    }

    void questionIdentitiesRefused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("cause");
        // The duplicate is reported at the second question that uses it.
        QTest::newRow("given twice") << QStringLiteral("same") << QStringLiteral("same")
                                     << QStringLiteral("Verbs, question 2: the identity \"same\" is given to two questions");
        QTest::newRow("a space") << QStringLiteral("a b") << QString()
                                 << QStringLiteral("Verbs, question 1: \"a b\" is not a question identity");
        // kMaxQuestionIdentity + 1 characters; the message gives the range from 1 to 64 printable
        // characters.
        QTest::newRow("too long") << QString(bank_limits::kMaxQuestionIdentity + 1, u'x') << QString()
                                  << QStringLiteral("is not a question identity (1 to 64 printable characters)");
    }
    void questionIdentitiesRefused()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, cause);
        const QString file = dir_.filePath(QStringLiteral("refused.mdb"));
        BankSection verbs { QStringLiteral("Verbs"),
            { { 1, QStringLiteral("be"), QStringLiteral("быть"), first },
                { 2, QStringLiteral("go"), QStringLiteral("идти"), second } } };
        try {
            writeBank(file, kPassword, { verbs });
            QFAIL("the bank was written");
        } catch (const AppError &e) {
            QVERIFY2(e.description().contains(cause), qPrintable(e.description()));
        }
        // A refused write leaves no file behind.
        QVERIFY(!QFile::exists(file));
    }

    // A crafted list: a bad identity or one listed twice is refused with the
    // cause; identities of questions the section does not hold are left aside.
    void hostileIdentityLists_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QString>("cause");
        // The identity for ID 9, which the section does not hold, is ignored, and ID 1 still gets
        // "be-1".
        QTest::newRow("one for a missing question") << QByteArray("('Verbs', 9, 'ghost'), ('Verbs', 1, 'be-1')") << QString();
        // 'verbs' and 'Verbs' are treated as the same section, so "x" counts as given to two of
        // its questions.
        QTest::newRow("listed twice") << QByteArray("('Verbs', 1, 'x'), ('verbs', 2, 'x')")
                                      << QStringLiteral("the identity \"x\" is listed for two questions of Verbs");
        // char(10) puts a newline inside the identity, and control characters are not allowed.
        QTest::newRow("a control character") << QByteArray("('Verbs', 1, 'a' || char(10) || 'b')")
                                             << QStringLiteral("the identity listed for question 1 of Verbs is not a question identity");
        QTest::newRow("empty") << QByteArray("('Verbs', 1, '')")
                               << QStringLiteral("the identity listed for question 1 of Verbs is not a question identity");
    }
    void hostileIdentityLists()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QString, cause);
        const QString file = dir_.filePath(QStringLiteral("hostile-list.mdb"));
        // Removed first, because the raw SQL below would otherwise run on the previous row's file.
        QFile::remove(file);
        // The bank is written without identities, so ParlovaQuestions does not exist yet and can
        // be created by hand.
        writeBank(file, kPassword,
            { { QStringLiteral("Verbs"),
                { { 1, QStringLiteral("be"), QStringLiteral("быть") }, { 2, QStringLiteral("go"), QStringLiteral("идти") } } } });
        // No UNIQUE here: a crafted file need not have one.
        rawSql(file, kPassword.toUtf8(),
            ("CREATE TABLE ParlovaQuestions (TableName TEXT, ID INTEGER, Identity TEXT); INSERT INTO ParlovaQuestions VALUES "
                + rows + ";")
                .constData());
        const auto bank = QuestionBank::open(file, kPassword);
        try {
            // The list is checked when the section is read, not when the bank is opened.
            const auto read = bank->readSection(QStringLiteral("Verbs"));
            QVERIFY2(cause.isEmpty(), "the section was read");
            QCOMPARE(read[0].identity, QStringLiteral("be-1"));
            QCOMPARE(read[1].identity, QString());
        } catch (const AppError &e) {
            QVERIFY2(!cause.isEmpty(), qPrintable(e.description()));
            QVERIFY2(e.description().contains(cause), qPrintable(e.description()));
        }
    }

    // Derived identities are the same for the same question of the same bank
    // on every machine, and differ when any part of what they stand for does.
    void derivedIdentities()
    {
        // Depends only on the bank identity, table, ID and the last number; two calls with the
        // same four give the same result.
        const QString base = derivedQuestionIdentity(QStringLiteral("uuid:b1"), QStringLiteral("Verbs"), 7, 42);
        QCOMPARE(base, derivedQuestionIdentity(QStringLiteral("uuid:b1"), QStringLiteral("Verbs"), 7, 42));
        QVERIFY(isQuestionIdentity(base));
        // 36 characters, the length of a UUID written in its usual text form.
        QCOMPARE(base.size(), 36);
        // Changing any one of the four inputs alone changes the result.
        const QStringList others { derivedQuestionIdentity(QStringLiteral("uuid:b2"), QStringLiteral("Verbs"), 7, 42),
            derivedQuestionIdentity(QStringLiteral("uuid:b1"), QStringLiteral("Nouns"), 7, 42),
            derivedQuestionIdentity(QStringLiteral("uuid:b1"), QStringLiteral("Verbs"), 8, 42),
            derivedQuestionIdentity(QStringLiteral("uuid:b1"), QStringLiteral("Verbs"), 7, 43) };
        for (const QString &other : others)
            QVERIFY(other != base);
        // New identities are generated at random, so two calls differ.
        QVERIFY(newQuestionIdentity() != newQuestionIdentity());
    }

    void hostileBanks_data()
    {
        QTest::addColumn<QByteArray>("sql"); // run on a new bank, keyed
        QTest::addColumn<int>("rows"); // rows of ParlovaA when it reads
        QTest::addColumn<QString>("cause"); // else the cause in the message

        using namespace bank_limits;
        // The usual ParlovaA table; the rows below add their own data or other objects to it.
        const QByteArray table
            = "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT);";
        const auto n = [](qint64 v) { return QByteArray::number(v); };
        // n rows of small text, by a recursive insert.
        const auto rowsOf = [&](qint64 count) {
            return table + "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < "
                + n(count) + ") INSERT INTO ParlovaA SELECT n, 'q' || n, 'a' FROM r;";
        };
        // SQLite's printf with '%.*c' repeats 'q' the given number of times, making a question of
        // exactly that many bytes.
        const auto question = [&](qint64 bytes) {
            return table + "INSERT INTO ParlovaA VALUES (1, printf('%.*c', " + n(bytes) + ", 'q'), 'a');";
        };
        // 256 rows of 128 KB of text each (ID, question and answer): 32 MB.
        const QByteArray fullSection = table
            + "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 256) "
              "INSERT INTO ParlovaA SELECT n, printf('%.*c', 65536, 'q'), printf('%.*c', 65536 - length(n), "
              "'a') FROM r;";
        const QString view
            = QStringLiteral("ParlovaA is a view, not a table of questions (only tables are read)");
        const QString virt = QStringLiteral("ParlovaA is a virtual table, not a table of questions");

        // clang-format off
        QTest::newRow("a view") << QByteArray("CREATE VIEW ParlovaA AS SELECT 1 AS ID, 'q' AS Question, 'a' AS Answer;") << -1 << view;
        // The schema row's type can be edited to say "table"; SQLite still
        // compiles a view from its statement.
        QTest::newRow("a view whose schema row says table") << QByteArray(
            "CREATE VIEW ParlovaA AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
            "SELECT n AS ID, printf('%.*c', 1000, 'x') AS Question, n AS Answer FROM r ORDER BY Question;"
            "PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = 'table' WHERE name = 'ParlovaA';") << -1 << view;
        // The recursion never ends, so the view has to be refused as a view without being run;
        // running it would not finish.
        QTest::newRow("a recursive view without end") << QByteArray(
            "CREATE VIEW ParlovaA AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
            "SELECT n AS ID, printf('%.*c', 100000, 'x') AS Question, n AS Answer FROM r;") << -1 << view;
        // Virtual tables are refused like views, even when they hold the expected columns and
        // rows.
        QTest::newRow("a virtual table") << QByteArray("CREATE VIRTUAL TABLE ParlovaA USING fts4(ID, Question, Answer);"
            "INSERT INTO ParlovaA VALUES (1, 'q', 'a');") << -1 << virt;
        // SQLite names an object after its statement; the name column beside
        // it can say anything in a crafted file.
        QTest::newRow("a virtual table under another name") << QByteArray(
            "CREATE VIRTUAL TABLE /* x */ \"parlovaa\" USING fts4(ID, Question, Answer);"
            "PRAGMA writable_schema = ON; UPDATE sqlite_master SET name = 'Decoy', tbl_name = 'Decoy' WHERE name = 'parlovaa';") << -1 << virt;
        // The trigger would write to Log only on an UPDATE; reading must not fire it, and both
        // rows are counted.
        QTest::newRow("triggers never run") << table + "CREATE TABLE Log (x);"
            "CREATE TRIGGER t AFTER UPDATE ON ParlovaA BEGIN INSERT INTO Log VALUES (1); END;"
            "INSERT INTO ParlovaA VALUES (1, 'q', 'a'), (2, 'q', 'a');" << 2 << QString();
        // Other tables and an index beside ParlovaA are allowed; only ParlovaA's three rows are
        // counted.
        QTest::newRow("other tables beside it") << rowsOf(3) + "CREATE TABLE notes (id INTEGER PRIMARY KEY, flds TEXT);"
            "CREATE TABLE col (crt INTEGER) ; CREATE INDEX ix ON notes (flds);" << 3 << QString();
        // A table without rowid, keyed by text IDs, still reads both rows.
        QTest::newRow("a table without rowid") << QByteArray("CREATE TABLE ParlovaA (ID TEXT PRIMARY KEY, Question, Answer) WITHOUT ROWID;"
            "INSERT INTO ParlovaA VALUES ('2', 'q', 'a'), ('1', 'q', 'a');") << 2 << QString();
        // kFieldBytes is 65536, so one more byte is refused, and the message says which record and
        // field it is.
        QTest::newRow("a field at the limit") << question(kFieldBytes) << 1 << QString();
        QTest::newRow("a field past the limit") << question(kFieldBytes + 1) << -1
            << QStringLiteral("record 1 of ParlovaA: its question holds 65537 bytes, more than the 65536 a field may hold");
        // A 2 MiB value goes past the length limit SQLite is given for the read (262144 bytes), so
        // SQLite itself refuses the table.
        QTest::newRow("a field past SQLite's limit") << question(2 * 1024 * 1024) << -1
            << QStringLiteral("the table ParlovaA cannot be read (a value in it is longer than 262144 bytes, far more than the 65536 a field may hold)");
        // kSectionRows rows are allowed; kSectionRows + 1 (100001) are refused.
        QTest::newRow("rows at the limit") << rowsOf(kSectionRows) << int(kSectionRows) << QString();
        QTest::newRow("rows past the limit") << rowsOf(kSectionRows + 1) << -1
            << QStringLiteral("the table ParlovaA holds more than 100000 questions, the most a section may hold");
        QTest::newRow("text at the limit") << fullSection << 256 << QString();
        // Adding one byte to row 1's answer makes the total 33554433, one over the limit.
        QTest::newRow("text past the limit") << fullSection + "UPDATE ParlovaA SET Answer = Answer || 'a' WHERE ID = 1;" << -1
            << QStringLiteral("the table ParlovaA holds more than 33554432 bytes of text, the most a section may hold");
        // Sorted by a text ID, every row is read before the first comes out:
        // the step budget stops a long table before that.
        QTest::newRow("a long table to sort") << QByteArray("CREATE TABLE ParlovaA (ID TEXT, Question, Answer);"
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 2000000) "
            "INSERT INTO ParlovaA SELECT 'x', 'q', 'a' FROM r;") << -1
            << QStringLiteral("the table ParlovaA cannot be read (reading takes more than 20000000 steps, the most one read may take)");
        // Columns c0 to c{kColumns} make kColumns + 1 columns, so the schema itself is refused,
        // although ParlovaA is fine.
        QTest::newRow("a schema past the limits") << table + "CREATE TABLE Wide (" + [] {
            QByteArray cols = "c0";
            for (int k = 1; k <= kColumns; ++k)
                cols += ", c" + QByteArray::number(k);
            return cols;
        }() + ");" << -1 << QStringLiteral("too many columns on Wide");
        // clang-format on
    }
    void hostileBanks()
    {
        QFETCH(QByteArray, sql);
        QFETCH(int, rows);
        QFETCH(QString, cause);
        const QString file = dir_.filePath(QStringLiteral("hostile.mdb"));
        // Removed so each row's SQL runs on a new, empty bank.
        QFile::remove(file);
        rawSql(file, kPassword.toUtf8(), sql.constData());

        QuestionCursor rs;
        rs.bankFile = file;
        rs.connectString = connectString(kPassword);
        try {
            rs.open();
            QVERIFY2(cause.isEmpty(), "the section was read");
            // A table that reads must hold exactly the number of rows given for it.
            QCOMPARE(rs.count(), rows);
        } catch (const AppError &e) {
            QVERIFY2(!cause.isEmpty(), qPrintable(e.description()));
            QCOMPARE(e.number(), err::CannotOpenStore);
            // Every refusal starts with the same prefix naming the file, and is followed by the
            // row's cause.
            QVERIFY2(e.description().startsWith(QStringLiteral("Cannot open the question bank \"%1\": ")
                                                    .arg(QDir::toNativeSeparators(file))),
                qPrintable(e.description()));
            QVERIFY2(e.description().contains(cause), qPrintable(e.description()));
        }
        // Removed again so files from these rows do not show up in later snapshots.
        QFile::remove(file);
    }

    // A damaged file: its first page, a page in the middle, or its end gone.
    // Whatever is left names the damage; nothing crashes.
    void damagedBank_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("cause");
        // With its first page overwritten the file no longer opens with the key, so the cause
        // reads the same as for a wrong password.
        QTest::newRow("first page") << "first"
                                    << "wrong password or not a question bank";
        QTest::newRow("a middle page") << "middle"
                                       << "the file is damaged";
        QTest::newRow("cut short") << "cut"
                                   << "the file is damaged";
    }
    void damagedBank()
    {
        QFETCH(QString, damage);
        QFETCH(QString, cause);
        const QString file = dir_.filePath(QStringLiteral("damaged.mdb"));
        QFile::remove(file);
        // Section A in the middle of the file, between two large sections.
        BankSection big { QStringLiteral("ParlovaB"), {} };
        for (int k = 1; k <= 200; ++k)
            big.questions.push_back({ k, QString(300, QLatin1Char('b')), QStringLiteral("a") });
        BankSection a { QStringLiteral("ParlovaA"), {} };
        for (int k = 1; k <= 200; ++k)
            a.questions.push_back({ k, QString(300, QLatin1Char('q')), QStringLiteral("a") });
        BankSection c = big;
        c.table = QStringLiteral("ParlovaC");
        // Because writeBank gets B, A, C in this order, A is written between the two large
        // sections.
        writeBank(file, kPassword, { big, a, c });

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        if (damage == QLatin1String("first")) {
            // Overwrites bytes 100 to 299, inside the first page, with a fixed value.
            f.seek(100);
            f.write(QByteArray(200, '\x5a'));
        } else if (damage == QLatin1String("middle")) {
            // Every 4096 bytes through the middle third, 64 bytes are overwritten 1000 bytes into
            // the step; e.g. a 300000-byte file gets about 25 patches between bytes 100000 and
            // 200000.
            for (qint64 at = size / 3; at < 2 * size / 3; at += 4096) {
                f.seek(at + 1000);
                f.write(QByteArray(64, '\x5a'));
            }
        } else {
            // Cuts the file to half its size, so pages that the section list still points to are
            // gone.
            QVERIFY(f.resize(size / 2));
        }
        f.close();

        QuestionCursor rs;
        rs.bankFile = file;
        rs.connectString = connectString(kPassword);
        // No sectionTable is set; the open must fail while reading, never crash.
        try {
            rs.open();
            QFAIL("the damaged section was read");
        } catch (const AppError &e) {
            QVERIFY2(e.description().contains(cause), qPrintable(e.description()));
            QVERIFY(e.description().contains(QDir::toNativeSeparators(file)));
        }
    }

    // The step budget stops a statement that runs on and lets a short one end.
    void stepBudget()
    {
        sqlite3 *db { nullptr };
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        // The budget lasts for one call of run; the result pair is built before the budget is
        // destroyed, so exceeded() still reports this run.
        const auto run = [db](const char *sql, qint64 steps) {
            untrusted::StepBudget budget(db, steps);
            sqlite3_stmt *st { nullptr };
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            int rc;
            // Steps until the statement stops giving rows; rc then holds DONE, INTERRUPT or an
            // error.
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) { }
            sqlite3_finalize(st);
            return std::make_pair(rc, budget.exceeded());
        };
        const char *counted = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < "
                              "100000) SELECT count(*) FROM r";
        const char *endless
            = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
        // Counting to 100000 fits inside kQuerySteps, so it ends normally and the budget is not
        // exceeded.
        QCOMPARE(run(counted, bank_limits::kQuerySteps), std::make_pair(int(SQLITE_DONE), false));
        // The same query with a budget of 10000 steps is interrupted, and exceeded() reports it.
        QCOMPARE(run(counted, 10000), std::make_pair(int(SQLITE_INTERRUPT), true));
        // The query with no end is stopped by the normal budget instead of running forever.
        QCOMPARE(run(endless, bank_limits::kQuerySteps), std::make_pair(int(SQLITE_INTERRUPT), true));
        sqlite3_close(db);
    }

    // SQLite's memory for a read from outside has a ceiling on the reading
    // thread: a sort past it fails as out of memory; the same sort with no
    // ceiling, or on another thread while one holds here, runs to its end.
    void memoryCeiling()
    {
        // The ceiling counts SQLite's allocations through its own allocator, which must be in
        // place before SQLite starts; otherwise none of this is checked.
        QVERIFY2(untrusted::MemoryCeiling::enforced(), "SQLite started before the ceiling's allocator was installed");
        sqlite3 *db { nullptr };
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Sorts 200000 rows with 100 random bytes each, about 25 MB, far more than the ceiling
        // allows.
        const auto run = [db] {
            // About 25 MB to sort.
            sqlite3_stmt *st { nullptr };
            sqlite3_prepare_v2(db,
                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 200000) "
                "SELECT n, randomblob(100) AS b FROM r ORDER BY b",
                -1, &st, nullptr);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) { }
            sqlite3_finalize(st);
            return rc;
        };
        // 4 MiB, well below what the sort needs.
        constexpr qint64 kCeiling = 4 * 1024 * 1024;
        {
            // The ceiling holds for this thread only until the end of the block.
            untrusted::MemoryCeiling ceiling(kCeiling);
            QCOMPARE(run(), SQLITE_NOMEM);
            QVERIFY(ceiling.reached());
            // peak() stays within the ceiling, so allocations over it were refused instead of
            // allowed.
            QVERIFY(ceiling.peak() <= kCeiling);
        }
        // With the ceiling gone the same query on the same connection runs to the end, so a failed
        // sort leaves the connection usable.
        QCOMPARE(run(), SQLITE_DONE);
        {
            untrusted::MemoryCeiling ceiling(kCeiling);
            int elsewhere = 0;
            // The ceiling applies to the thread that set it; the same sort on another thread runs
            // to the end and does not count toward it.
            std::thread([&] { elsewhere = run(); }).join();
            QCOMPARE(elsewhere, SQLITE_DONE);
            QVERIFY(!ceiling.reached());
        }
        sqlite3_close(db);
    }

    // Reading never writes: not the bank, no journal or WAL file, nothing else.
    void nothingWritten()
    {
        // Covers every file in the shared folder, including the fixture and any files earlier
        // tests left there.
        const QStringList before = snapshot(dir_.path());
        for (const QString &table :
            { QStringLiteral("ParlovaA"), QStringLiteral("ParlovaB"), QStringLiteral("ParlovaC") }) {
            QuestionCursor rs;
            point(rs, table);
            rs.open();
            // Reads each section to past the last and then reopens it, going through all the
            // reading paths of the cursor.
            while (!rs.afterLast())
                rs.moveNext();
            rs.open();
        }
        QuestionCursor wrong;
        point(wrong, QStringLiteral("ParlovaA"));
        // A wrong password is also checked, so a failed open must write nothing either.
        wrong.connectString = connectString(QStringLiteral("nope"));
        QVERIFY_THROWS_EXCEPTION(AppError, wrong.open());
        // The folder must match exactly: no changed bank and no new journal, WAL or other file.
        QCOMPARE(snapshot(dir_.path()), before);
    }
};

// Runs the tests under a QCoreApplication with no GUI; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_question_bank)
#include "tst_question_bank.moc"
