// parlova-db as its users meet it: build, export, list and check on real
// files, bad input with file:line:column, and a failed build that leaves the
// existing bank alone.

#include "bank/question_bank.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlcipher/sqlite3.h>

#include <csignal>
#include <unistd.h>

using namespace parlova;

namespace {

// Outcome of one run of the tool: the exit code, or -1 when the process did not end normally or
// did not finish in time; stdout and stderr are decoded from UTF-8.
struct Run {
    int status { -1 };
    QString out;
    QString err;
};

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// the same; tests that care whether a file exists check that separately.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with Truncate means a shorter write fully replaces older, longer content, which several
// tests rely on when they rewrite ParlovaA.csv or ParlovaB.csv in place.
void writeFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Takes the list by value and sorts the copy, so an expected listing built by appending a name can
// be compared with folderListing's name-ordered result.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Lists only files, including hidden ones, without "." and "..", ordered by name. Hidden entries
// are counted so that a leftover temporary or journal file cannot go unnoticed.
QStringList folderListing(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A section of n questions in canonical form.
QByteArray section(int n)
{
    // For example, section(2) yields the header, then "1,Question 1,Answer 1" and "2,Question
    // 2,Answer 2", each line ending in a single LF.
    QByteArray csv = "ID,Question,Answer\n";
    for (int k = 1; k <= n; ++k)
        csv += QByteArray::number(k) + ",Question " + QByteArray::number(k) + ",Answer "
            + QByteArray::number(k) + "\n";
    return csv;
}

// Contains a semicolon and spaces, so every path that carries it (the environment,
// keyBankConnection, the tool's own reading) has to keep them intact.
const QByteArray kPassword = "Pa55;word with spaces";

// Makes a built bank one from before named sections.
void dropSectionList(const QString &file, const QString &password)
{
    // Opens the built bank directly, keys it the way the tool does, then drops the ParlovaBank and
    // ParlovaSections tables so that only the section tables remain.
    sqlite3 *db { nullptr };
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    QCOMPARE(keyBankConnection(db, password), SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(db, "DROP TABLE ParlovaBank; DROP TABLE ParlovaSections", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

// A bank made with SQL of our own, keyed with kPassword.
bool sqlBank(const QString &file, const QByteArray &sql)
{
    // Removing the file first makes the SQL run against a new, empty database rather than adding
    // to an older one at the same path.
    QFile::remove(file);
    sqlite3 *db { nullptr };
    // The && chain stops at the first step that fails, and the result is false if any of the open,
    // key or exec steps does not return SQLITE_OK; the handle is closed in either case.
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK
        && keyBankConnection(db, QString::fromUtf8(kPassword)) == SQLITE_OK
        && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Two ordinary section tables with one record each; ParlovaB is a copy of ParlovaA made by CREATE
// TABLE AS SELECT. Hostile rows add a third object after these.
const char *const kSections = "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT);"
                              "INSERT INTO ParlovaA VALUES (1, 'q', 'a');"
                              "CREATE TABLE ParlovaB AS SELECT * FROM ParlovaA;";

} // namespace

// Runs the built parlova-db binary as a child process against files in one temporary directory,
// and judges it only by exit status, output and what is left on disk.
class tst_parlova_db : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Full path of the parlova-db executable, taken from PARLOVA_TOOLS_DIR in initTestCase.
    QString tool_;
    // Root of the source tree from PARLOVA_SOURCE_DIR; demoRoundTrip reads the shipped
    // data/questions folder and settings file from it.
    QString source_;

    // Runs the tool with the password in the environment unless told otherwise.
    Run run(const QStringList &args, const std::optional<QByteArray> &password = kPassword) const
    {
        // Any PARLOVA_DB_PASSWORD inherited from the caller's environment is removed first, so
        // passing std::nullopt really leaves the tool without one and makes it fall back to --ini
        // or the settings file beside the bank.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PARLOVA_DB_PASSWORD"));
        if (password)
            env.insert(QStringLiteral("PARLOVA_DB_PASSWORD"), QString::fromUtf8(*password));
        p.setProcessEnvironment(env);
        p.start(tool_, args);
        // Waits at most 240000 ms, which is four minutes. On timeout the default Run is returned,
        // with status -1 and empty output, so any comparison with a real exit code fails.
        if (!p.waitForFinished(240000))
            return {};
        // A crash, including death by a signal, is mapped to -1 so it can never be mistaken for
        // exit code 0, 1 or 2.
        return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
    }

    // mkpath also creates missing parent folders. Callers add the data tag to the name, so each
    // data row gets its own folder.
    QString newDir(const QString &name) const
    {
        const QString d = tmp_.filePath(name);
        QDir().mkpath(d);
        return d;
    }

private slots:
    // QStandardPaths test mode is switched on for this process only. The tool path is checked for
    // being executable before any test runs it.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(tmp_.isValid());
        tool_ = qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-db");
        source_ = qEnvironmentVariable("PARLOVA_SOURCE_DIR");
        QVERIFY2(QFileInfo(tool_).isExecutable(), qPrintable(tool_));
    }

    // The demo questions go into a bank and come back byte for byte, with the
    // password of the shipped settings file; the bank is encrypted.
    void demoRoundTrip()
    {
        // Reads the questions and the settings file straight from the source tree, so this test
        // checks the shipped demo data itself.
        const QString questions = source_ + QStringLiteral("/data/questions");
        const QString ini = source_ + QStringLiteral("/data/talking-parlova.ini");
        const QString bank = newDir(QStringLiteral("demo")) + QStringLiteral("/Zentrademo.mdb");
        // Passes no password in the environment, so the tool has to take it from the --ini file.
        // --ini comes before the command here, as --ini= after it in the list run and as a
        // separate --ini after it in the check run.
        Run r = run({ QStringLiteral("--ini"), ini, QStringLiteral("build"), bank, questions }, std::nullopt);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

        // A plain SQLite database file starts with the "SQLite format 3" header; if the bank
        // lacked that prefix, the header is not stored in the clear and the file is encrypted.
        QVERIFY(!readAll(bank).startsWith("SQLite format 3"));

        r = run({ QStringLiteral("list"), QStringLiteral("--ini=") + ini, bank }, std::nullopt);
        QCOMPARE(r.status, 0);
        // Each line holds the table, its question count, the language and the section name; the
        // four demo sections have 40 questions each.
        QCOMPARE(r.out,
            QStringLiteral("ParlovaA 40 en A\nParlovaB 40 en B\nParlovaC 40 en C\nParlovaD 40 en D\n"));
        r = run({ QStringLiteral("check"), QStringLiteral("--ini"), ini, bank }, std::nullopt);
        QVERIFY2(r.status == 0 && r.err.isEmpty(), qPrintable(r.err));

        const QString back = newDir(QStringLiteral("demo-export"));
        r = run({ QStringLiteral("--ini"), ini, QStringLiteral("export"), bank, back }, std::nullopt);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Each exported CSV must equal the shipped source file byte for byte, for every table name
        // that sectionTables() yields.
        for (const QString &table : sectionTables()) {
            const QString name = table + QStringLiteral(".csv");
            QVERIFY2(readAll(back + QLatin1Char('/') + name) == readAll(questions + QLatin1Char('/') + name),
                qPrintable(name));
        }

        // A wrong password in the environment gives status 1, and the same message for a wrong key
        // as for a file that is not a bank at all.
        r = run({ QStringLiteral("list"), bank }, QByteArray("not the password"));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("wrong password or not a question bank")), qPrintable(r.err));
    }

    // Quoting, line breaks, Unicode, a byte order mark and CRLF line ends:
    // the canonical form comes back byte for byte, and other forms come back
    // in canonical form with the same content.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("exported");
        const QByteArray canonical
            = "ID,Question,Answer\n"
              "1,\"Commas, and \"\"quotes\"\"\",plain answer\n"
              "2,Two lines?,\"first line\nsecond line\n\nafter a blank line\"\n"
              "3,\u00dcn\u00efc\u00f6d\u00e9 \u2013 \u65e5\u672c \U0001F600,  spaces kept  \n"
              "10,a \"quote\" inside needs no quotes? no: it does,\"ends in a newline\n\"\n";
        // The literal's row 10 puts quotes inside an unquoted field. The replace wraps that field
        // in quotes and doubles the inner ones, which makes the row valid canonical CSV.
        QByteArray fixed = canonical;
        fixed.replace("a \"quote\" inside needs no quotes? no: it does",
            "\"a \"\"quote\"\" inside needs no quotes? no: it does\"");
        QTest::newRow("canonical") << fixed << fixed;
        QByteArray crlf = fixed;
        crlf.replace("\n", "\r\n");
        // A UTF-8 byte order mark is put in front and every LF becomes CRLF; the export must still
        // be the LF-only form without the mark.
        QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBF") + crlf << fixed;
        // Quoted header and fields come back unquoted, the blank lines are dropped and a final
        // newline is added, while the three fields keep their content.
        QTest::newRow("quoted where not needed, no final newline, blank lines")
            << QByteArray("\"ID\",\"Question\",\"Answer\"\n\n\"1\",\"Q\",\"A\"\n\n2,Q2,A2")
            << QByteArray("ID,Question,Answer\n1,Q,A\n2,Q2,A2\n");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, exported);
        // Input and output folders are kept apart, so the export can be compared with what was
        // read in.
        const QString in = newDir(QStringLiteral("rt-in-") + QTest::currentDataTag());
        const QString out = newDir(QStringLiteral("rt-out-") + QTest::currentDataTag());
        writeFile(in + QStringLiteral("/ParlovaC.csv"), input);
        const QString bank = in + QStringLiteral("/bank.mdb");
        Run r = run({ QStringLiteral("build"), bank, in });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = run({ QStringLiteral("export"), bank, out });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Export writes the section's CSV and sections.txt and nothing more; the bank, which sits
        // in the input folder, does not appear in the output listing.
        QCOMPARE(folderListing(out),
            (QStringList { QStringLiteral("ParlovaC.csv"), QStringLiteral("sections.txt") }));
        QCOMPARE(readAll(out + QStringLiteral("/ParlovaC.csv")), exported);
    }

    // Bad input: the message names file, line and column, the status is 1,
    // and no bank appears.
    void badInput_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("message");
        // Lines and columns count from 1. For example, in "1,Q only" the missing field is reported
        // at column 9, one past the eight characters of the line, and in "1,Q,A,more" the extra
        // field starts at column 7.
        const QByteArray h = "ID,Question,Answer\n";
        // clang-format off
        QTest::newRow("unbalanced quote") << "ParlovaA.csv" << h + "1,\"never closed,A\n2,Q,A\n" << "ParlovaA.csv:2:3: error: unbalanced quote";
        QTest::newRow("missing column") << "ParlovaA.csv" << h + "1,Q only\n" << "ParlovaA.csv:2:9: error: missing column: expected 3 (ID, Question, Answer), found 2";
        QTest::newRow("too many columns") << "ParlovaA.csv" << h + "1,Q,A,more\n" << "ParlovaA.csv:2:7: error: too many columns";
        QTest::newRow("duplicate ID") << "ParlovaA.csv" << h + "1,Q,A\n2,Q,A\n1,Q,A\n" << "ParlovaA.csv:4:1: error: duplicate ID 1 (first on line 2)";
        QTest::newRow("non-numeric ID") << "ParlovaA.csv" << h + "one,Q,A\n" << "ParlovaA.csv:2:1: error: ID \"one\" is not a whole number";
        QTest::newRow("negative ID") << "ParlovaA.csv" << h + "-1,Q,A\n" << "ParlovaA.csv:2:1: error: ID \"-1\" is not a whole number";
        QTest::newRow("empty ID") << "ParlovaA.csv" << h + ",Q,A\n" << "ParlovaA.csv:2:1: error: empty ID";
        QTest::newRow("empty question") << "ParlovaA.csv" << h + "1,,A\n" << "ParlovaA.csv:2:3: error: empty question";
        // The quoted answer holds only a space, a newline and a space, and that counts as empty.
        // Its opening quote stands at column 5, after the four characters of "1,Q,".
        QTest::newRow("blank quoted answer") << "ParlovaA.csv" << h + "1,Q,\" \n \"\n" << "ParlovaA.csv:2:5: error: empty answer";
        QTest::newRow("quote in an unquoted field") << "ParlovaA.csv" << h + "1,say \"hi\",A\n" << "ParlovaA.csv:2:7: error: quote inside an unquoted field";
        QTest::newRow("text after a closing quote") << "ParlovaA.csv" << h + "1,\"Q\"x,A\n" << "ParlovaA.csv:2:6: error: unexpected character after a closing quote";
        QTest::newRow("wrong header") << "ParlovaA.csv" << QByteArray("Number,Question,Answer\n1,Q,A\n") << "ParlovaA.csv:1:1: error: the first row must be the header ID,Question,Answer";
        QTest::newRow("empty file") << "ParlovaA.csv" << QByteArray() << "ParlovaA.csv:1:1: error: empty file";
        // The byte that cannot be read comes right after "1,caf", so it is reported at column 6.
        QTest::newRow("not UTF-8") << "ParlovaA.csv" << h + "1,caf\xe9,A\n" << "ParlovaA.csv:2:6: error: not valid UTF-8";
        // The column 11 counts characters; counting the multi-byte sequences by their bytes would
        // put the "!" after the closing quote at column 15.
        QTest::newRow("columns count characters") << "ParlovaA.csv" << h + "1,\xc3\xa9t\xc3\xa9\xe2\x82\xac,\"A\"!\n" << "ParlovaA.csv:2:11: error: unexpected character";
        QTest::newRow("lines count inside fields") << "ParlovaA.csv" << h + "1,\"two\nlines\",A\r\n2,Q,\n" << "ParlovaA.csv:4:5: error: empty answer";
        // Only the start of the message is checked here; the point is that the file name and
        // position come from ParlovaD.csv and not from the good file beside it.
        QTest::newRow("in another section") << "ParlovaD.csv" << h + "1,Q\n" << "ParlovaD.csv:2:4: error: missing column";
        // clang-format on
    }
    void badInput()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, csv);
        QFETCH(QString, message);
        const QString dir = newDir(QStringLiteral("bad-") + QTest::currentDataTag());
        // A valid ParlovaB.csv in the same folder shows that one bad file fails the whole build,
        // even though the other section parsed.
        writeFile(dir + QStringLiteral("/ParlovaB.csv"), section(3)); // a good section beside it
        writeFile(dir + QLatin1Char('/') + file, csv);
        const QString bank = dir + QStringLiteral("/bank.mdb");
        const Run r = run({ QStringLiteral("build"), bank, dir });
        QCOMPARE(r.status, 1);
        QVERIFY2(
            r.err.contains(QDir::toNativeSeparators(dir + QLatin1Char('/') + message)), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(bank));
        // Exactly two files means that neither a bank nor a temporary or journal file was left in
        // the folder.
        QCOMPARE(folderListing(dir).size(), 2); // the two CSV files, nothing else
    }

    // A failed build leaves the existing bank byte for byte as it was and no
    // temporary file behind; a good one replaces it.
    void failedBuildLeavesBankAlone()
    {
        const QString dir = newDir(QStringLiteral("atomic"));
        const QString bank = dir + QStringLiteral("/bank.mdb");
        // The first build makes a bank with one section of 40 questions; its bytes and the folder
        // listing become the reference for the failed builds below.
        writeFile(dir + QStringLiteral("/ParlovaA.csv"), section(40));
        QCOMPARE(run({ QStringLiteral("build"), bank, dir }).status, 0);
        const QByteArray before = readAll(bank);
        const QStringList listing = folderListing(dir);

        // Five good rows followed by an unclosed quote make the build fail while it parses, before
        // any bank is written.
        writeFile(dir + QStringLiteral("/ParlovaB.csv"), section(5) + "6,\"broken\n");
        Run r = run({ QStringLiteral("build"), bank, dir });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("is unchanged")), qPrintable(r.err));
        QCOMPARE(readAll(bank), before);
        // The listing only gains the new CSV file, which shows that no temporary bank from the
        // failed attempt was left behind.
        QCOMPARE(folderListing(dir), sorted(listing + QStringList { QStringLiteral("ParlovaB.csv") }));

        // Failing late, after the input was read: no password at all.
        writeFile(dir + QStringLiteral("/ParlovaB.csv"), section(5));
        // With valid input and no password source at all, the build gets past parsing and fails
        // afterwards, and the old bank must still be untouched.
        r = run({ QStringLiteral("build"), bank, dir }, std::nullopt);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("no password")), qPrintable(r.err));
        QCOMPARE(readAll(bank), before);

        r = run({ QStringLiteral("build"), bank, dir });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // After a good build the bank's bytes differ, and list shows the new ParlovaB with its 5
        // questions.
        QVERIFY(readAll(bank) != before);
        QCOMPARE(
            run({ QStringLiteral("list"), bank }).out, QStringLiteral("ParlovaA 40 en A\nParlovaB 5 en B\n"));
        QCOMPARE(folderListing(dir), sorted(listing + QStringList { QStringLiteral("ParlovaB.csv") }));
    }

    // The password: the environment first, then --ini, then the settings file
    // beside the bank; it never shows in any output.
    void passwordSources()
    {
        const QString dir = newDir(QStringLiteral("pw"));
        writeFile(dir + QStringLiteral("/ParlovaA.csv"), section(2));
        const QString bank = dir + QStringLiteral("/bank.mdb");
        const QString other = dir + QStringLiteral("/other.ini");
        writeFile(dir + QStringLiteral("/talking-parlova.ini"), "[store]\npassword=beside\n");
        writeFile(other, "[store]\npassword=other\n");

        // No environment password and no --ini, so the build takes the password "beside" from
        // talking-parlova.ini next to the bank; the list that follows proves it by opening the
        // bank with that value.
        QCOMPARE(run({ QStringLiteral("build"), bank, dir }, std::nullopt).status, 0);
        QCOMPARE(run({ QStringLiteral("list"), bank }, QByteArray("beside")).status, 0);
        // other.ini holds a different password, so opening with it fails with status 1.
        QCOMPARE(
            run({ QStringLiteral("list"), QStringLiteral("--ini"), other, bank }, std::nullopt).status, 1);

        // Rebuilding with --ini other keys the bank with "other". After that, the settings file
        // beside the bank holds the wrong password, as the next list without --ini shows.
        QCOMPARE(
            run({ QStringLiteral("--ini"), other, QStringLiteral("build"), bank, dir }, std::nullopt).status,
            0);
        QCOMPARE(run({ QStringLiteral("list"), bank }, QByteArray("other")).status, 0);
        const Run r = run({ QStringLiteral("list"), bank }, std::nullopt); // the beside one is wrong now
        QCOMPARE(r.status, 1);
        // The error must contain neither password, so a wrong one is reported without echoing
        // either value.
        QVERIFY(!r.err.contains(QStringLiteral("other")) && !r.err.contains(QStringLiteral("beside")));

        // The environment wins over --ini.
        QCOMPARE(
            run({ QStringLiteral("--ini"), other, QStringLiteral("build"), bank, dir }, QByteArray("env"))
                .status,
            0);
        QCOMPARE(run({ QStringLiteral("list"), bank }, QByteArray("env")).status, 0);
        QCOMPARE(
            run({ QStringLiteral("list"), QStringLiteral("--ini"), other, bank }, QByteArray("env")).status,
            0);
    }

    // check: what the quiz window relies on. Gaps and out-of-order IDs and a
    // missing Section A are errors; another count than 40 and a missing later
    // section are warnings.
    void check_data()
    {
        // Each entry is "table=content" and becomes table.csv. An entry without "=", here
        // "classic", writes no file and marks the bank for dropSectionList after it is built.
        QTest::addColumn<QStringList>("files"); // table=content pairs
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expect");
        const QString full = QString::fromLatin1(section(40));
        QTest::newRow("four sections of 40")
            << QStringList { "ParlovaA=" + full, "ParlovaB=" + full, "ParlovaC=" + full, "ParlovaD=" + full }
            << 0 << "ParlovaD 40 ok";
        // IDs 1, 2 and 4 give three records, so IDs must run from 1 to 3, and the third record
        // with ID 4 is the one named.
        QTest::newRow("a gap") << QStringList { "ParlovaA=ID,Question,Answer\n1,Q,A\n2,Q,A\n4,Q,A\n" } << 1
                               << "ParlovaA: error: record 3 has ID 4, but IDs must run from 1 to 3";
        QTest::newRow("starts at 0") << QStringList { "ParlovaA=ID,Question,Answer\n0,Q,A\n1,Q,A\n" } << 1
                                     << "record 1 has ID 0";
        // A section with another count than 40 is only a warning, so the status stays 0.
        QTest::newRow("short section")
            << QStringList { "ParlovaA=" + full, "ParlovaB=" + QString::fromLatin1(section(12)) } << 0
            << "ParlovaB: warning: 12 questions; the quiz window expects 40";
        // Banks from before named sections have no section list: the classic four are expected.
        QTest::newRow("classic bank without Section A") << QStringList { "classic", "ParlovaB=" + full } << 1
                                                        << "ParlovaA: error: the section is missing";
        QTest::newRow("classic bank without Section C") << QStringList { "classic", "ParlovaA=" + full } << 0
                                                        << "ParlovaC: warning: the section is missing";
        // A section with a name of its own is accepted at any size; a count other than 40 gives no
        // warning here.
        QTest::newRow("named sections of any size")
            << QStringList { "Verbs=" + QString::fromLatin1(section(7)) } << 0 << "Verbs 7 ok";
    }
    void check()
    {
        QFETCH(QStringList, files);
        QFETCH(int, status);
        QFETCH(QString, expect);
        const QString dir = newDir(QStringLiteral("check-") + QTest::currentDataTag());
        for (const QString &f : files) {
            const qsizetype eq = f.indexOf(QLatin1Char('='));
            // Marker entries such as "classic" are skipped here; the contains() test below looks
            // for them.
            if (eq < 0)
                continue;
            writeFile(dir + QLatin1Char('/') + f.left(eq) + QStringLiteral(".csv"), f.mid(eq + 1).toUtf8());
        }
        const QString bank = dir + QStringLiteral("/bank.mdb");
        QCOMPARE(run({ QStringLiteral("build"), bank, dir }).status, 0);
        // Removes the section list, so check has to expect the classic four sections by table
        // name.
        if (files.contains(QStringLiteral("classic")))
            dropSectionList(bank, QString::fromUtf8(kPassword));
        const Run r = run({ QStringLiteral("check"), bank });
        QCOMPARE(r.status, status);
        // Errors and warnings may go to either stream, so both are searched together.
        QVERIFY2((r.out + r.err).contains(expect), qPrintable(r.out + r.err));
    }

    // A NUL character in a question or answer (the bank written by other
    // means: build refuses one in a CSV file) is an error check names.
    void checkFindsNul()
    {
        const QString dir = newDir(QStringLiteral("check-nul"));
        const QString bank = dir + QStringLiteral("/bank.mdb");
        // Written with writeBank instead of a CSV build, because build refuses a NUL character.
        BankSection section { QStringLiteral("ParlovaA"), {} };
        // Question 7 is "Before", NUL, "after", so the NUL is character 7 after the six letters;
        // answer 9 is "A" then NUL, character 2. Positions count from 1.
        for (int i = 1; i <= 40; ++i)
            section.questions.push_back({ i, i == 7 ? QStringLiteral("Before") + QChar(0) + QStringLiteral("after") : QStringLiteral("Q"),
                i == 9 ? QStringLiteral("A") + QChar(0) : QStringLiteral("A") });
        writeBank(bank, QString::fromUtf8(kPassword), { section });
        const Run r = run({ QStringLiteral("check"), bank });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("ParlovaA: error: question 7 has a NUL character in its question (character 7)")),
            qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("ParlovaA: error: question 9 has a NUL character in its answer (character 2)")),
            qPrintable(r.err));
    }

    // No command writes over one of its inputs, whatever name reaches it:
    // the same path, a symbolic or a hard link. Nothing changes on disk.
    void outputIsAnInput_data()
    {
        QTest::addColumn<QString>("command");
        // For build, target is the bank's file name in the folder; for export, it is the output
        // folder relative to the test folder, where "." means the folder itself.
        QTest::addColumn<QString>("target"); // the bank for build, the folder for export
        QTest::addColumn<QString>("input");
        // The bank path is the CSV that the build would read.
        QTest::newRow("bank over its CSV") << "build"
                                           << "ParlovaA.csv"
                                           << "ParlovaA.csv";
        // link.mdb is a symbolic link to ParlovaA.csv, so a different name reaches the same file.
        QTest::newRow("bank over a symbolic link's CSV") << "build"
                                                         << "link.mdb"
                                                         << "ParlovaA.csv";
        // hard.mdb is a second hard link to ParlovaA.csv: same inode, no link to follow.
        QTest::newRow("bank over a hard link's CSV") << "build"
                                                     << "hard.mdb"
                                                     << "ParlovaA.csv";
        // The settings file beside the bank is an input too, since the password can be read from
        // it.
        QTest::newRow("bank over the settings") << "build"
                                                << "talking-parlova.ini"
                                                << "talking-parlova.ini";
        // ParlovaB.csv is made a real bank with sections ParlovaA and ParlovaB, so exporting it
        // into its own folder would write ParlovaB.csv over the bank being read.
        QTest::newRow("CSV over the bank") << "export"
                                           << "."
                                           << "ParlovaB.csv";
    }
    void outputIsAnInput()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QString, input);
        const QString dir = newDir(QStringLiteral("over-") + QTest::currentDataTag());
        writeFile(dir + QStringLiteral("/ParlovaA.csv"), section(3));
        writeFile(dir + QStringLiteral("/talking-parlova.ini"), "[store]\npassword=beside\n");
        QVERIFY(QFile::link(dir + QStringLiteral("/ParlovaA.csv"), dir + QStringLiteral("/link.mdb")));
        // POSIX link() returns 0 when the hard link was made.
        QCOMPARE(::link(QFile::encodeName(dir + QStringLiteral("/ParlovaA.csv")).constData(),
                     QFile::encodeName(dir + QStringLiteral("/hard.mdb")).constData()),
            0);
        if (command == QLatin1String("export")) // a bank that happens to be named like a section's file
            QVERIFY(sqlBank(dir + QStringLiteral("/ParlovaB.csv"), kSections));
        const QString path = dir + QLatin1Char('/') + input;
        const QByteArray before = readAll(path);
        const QStringList listing = folderListing(dir);

        // For build, the bank is the target in the folder and the folder is the input; for export,
        // the bank is the input file itself and the output folder is the target.
        const QString bank = command == QLatin1String("build") ? dir + QLatin1Char('/') + target : path;
        const QStringList args = command == QLatin1String("build")
            ? QStringList { command, bank, dir }
            : QStringList { command, bank, dir + QLatin1Char('/') + target };
        const Run r = run(args);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("the output is one of the inputs")), qPrintable(r.err));
        // The input's bytes and the folder listing must both be as before: nothing written,
        // nothing created or removed.
        QCOMPARE(readAll(path), before);
        QCOMPARE(folderListing(dir), listing);
    }

    // Build and check share one rule for a blank question or answer: white
    // space of any kind, as Unicode counts it.
    void blankTexts_data()
    {
        QTest::addColumn<QString>("blank");
        QTest::newRow("vertical tab") << QStringLiteral("\v");
        QTest::newRow("form feed") << QStringLiteral("\f");
        QTest::newRow("no-break space") << QStringLiteral("\u00a0");
        QTest::newRow("em space") << QStringLiteral("\u2003");
        QTest::newRow("ideographic space and line separator") << QStringLiteral("\u3000\u2028");
    }
    void blankTexts()
    {
        QFETCH(QString, blank);
        const QString dir = newDir(QStringLiteral("blank-") + QTest::currentDataTag());
        // Each blank is put into both fields: alone in the question of row 1, and after an "x" in
        // the answer of row 2.
        const QByteArray field = blank.toUtf8();
        writeFile(dir + QStringLiteral("/ParlovaA.csv"),
            "ID,Question,Answer\n1,\"" + field + "\",A\n2,Q,\"x" + field + "\"\n");
        const QString bank = dir + QStringLiteral("/bank.mdb");
        Run r = run({ QStringLiteral("build"), bank, dir });
        QCOMPARE(r.status, 1);
        // The question field of row 1 starts at column 3, after "1,".
        QVERIFY2(
            r.err.contains(QStringLiteral("ParlovaA.csv:2:3: error: empty question")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("empty answer")),
            qPrintable(r.err)); // text beside the space is no blank

        // Made by other means, the same bank fails check for the same reason.
        writeBank(bank, QString::fromUtf8(kPassword),
            { { QStringLiteral("ParlovaA"),
                { { 1, blank, QStringLiteral("A") },
                    { 2, QStringLiteral("Q"), QStringLiteral("x") + blank } } } });
        r = run({ QStringLiteral("check"), bank });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("ParlovaA: error: question 1 has an empty question")),
            qPrintable(r.err));
        // Question 2 must not be named, because its answer has text beside the white space.
        QVERIFY2(!r.err.contains(QStringLiteral("question 2")), qPrintable(r.err));
    }

    // Banks made by a stranger: every command that reads them ends with the
    // cause, and export writes nothing, not even the sections that read.
    void hostileBanks_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("cause");
        // The view's recursive CTE has no stop condition and makes questions 100000 characters
        // long; the tool has to reject the view by what it is and not start reading its rows.
        QTest::newRow("a recursive view") << QByteArray(kSections)
                + "CREATE VIEW ParlovaC AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                  "SELECT n AS ID, printf('%.*c', 100000, 'x') AS Question, n AS Answer FROM r;"
                                          << "ParlovaC is a view, not a table of questions";
        // One answer of 70000 bytes; the expected message gives that size for record 1 of
        // ParlovaC.
        QTest::newRow("a 70 KB answer") << QByteArray(kSections)
                + "CREATE TABLE ParlovaC (ID INTEGER PRIMARY KEY, Question, Answer);"
                  "INSERT INTO ParlovaC VALUES (1, 'q', printf('%.*c', 70000, 'a'));"
                                        << "record 1 of ParlovaC: its answer holds 70000 bytes";
    }
    void hostileBanks()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QString, cause);
        const QString dir = newDir(QStringLiteral("hostile-") + QTest::currentDataTag());
        const QString bank = dir + QStringLiteral("/bank.mdb");
        QVERIFY(sqlBank(bank, sql));
        const QString out = newDir(QStringLiteral("hostile-out-") + QTest::currentDataTag());
        // A file already in the output folder shows whether export wrote, replaced or removed
        // anything there.
        writeFile(out + QStringLiteral("/ParlovaA.csv"), "older\n");
        // Each command that reads a bank must fail with status 1, with the standard "Cannot open"
        // line for this bank and with the specific cause.
        for (const char *command : { "list", "check", "export" }) {
            QStringList args { QString::fromLatin1(command), bank };
            if (args.front() == QLatin1String("export"))
                args << out;
            const Run r = run(args);
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(QStringLiteral("Cannot open the question bank \"%1\"")
                                        .arg(QDir::toNativeSeparators(bank))),
                qPrintable(r.err));
            QVERIFY2(r.err.contains(cause), qPrintable(command + QStringLiteral(": ") + r.err));
        }
        // After all three commands only the old file is present, with its content unchanged, so
        // export wrote no section at all, not even ParlovaA and ParlovaB, which are readable.
        QCOMPARE(folderListing(out), QStringList { QStringLiteral("ParlovaA.csv") });
        QCOMPARE(readAll(out + QStringLiteral("/ParlovaA.csv")), QByteArray("older\n"));
    }

    // Stopped by a signal while it writes, build leaves no temporary bank or
    // journal behind, and the bank it was replacing as it was.
    void signalLeavesNoTemporaryFiles_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalLeavesNoTemporaryFiles()
    {
        QFETCH(int, sig);
        const QString dir = newDir(QStringLiteral("signal-") + QTest::currentDataTag());
        const QString bank = dir + QStringLiteral("/bank.mdb");
        writeFile(dir + QStringLiteral("/ParlovaA.csv"), section(2));
        // A small bank built first is what the interrupted build should have replaced; its bytes
        // are kept for comparison.
        QCOMPARE(run({ QStringLiteral("build"), bank, dir }).status, 0);
        const QByteArray before = readAll(bank);
        // Big enough that writing takes a while (a tenth of a second here).
        QByteArray big = "ID,Question,Answer\n";
        // 20000 long rows make the write take long enough that the signal can arrive while it is
        // still going on.
        for (int k = 1; k <= 20000; ++k)
            big += QByteArray::number(k) + ",A question long enough to fill some pages "
                + QByteArray::number(k) + ",An answer of some length too\n";
        writeFile(dir + QStringLiteral("/ParlovaA.csv"), big);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PARLOVA_DB_PASSWORD"), QString::fromUtf8(kPassword));
        p.setProcessEnvironment(env);
        p.start(tool_, { QStringLiteral("build"), bank, dir });
        QVERIFY(p.waitForStarted());
        // True while any file ending in ".tmp-journal" is in the folder, which is taken as the
        // sign that the temporary bank is being written.
        const auto temporary = [&] {
            for (const QString &name : folderListing(dir))
                if (name.endsWith(QLatin1String(".tmp-journal")))
                    return true;
            return false;
        };
        // Wait for the journal: the temporary bank is being written.
        while (!temporary() && p.state() != QProcess::NotRunning)
            QThread::usleep(200);
        // If the process finished before the journal appeared, the signal could not land during
        // the write, and the row fails here instead of passing for the wrong reason.
        QVERIFY2(p.state() != QProcess::NotRunning, "the build ended before it could be stopped");
        ::kill(pid_t(p.processId()), sig);
        QVERIFY(p.waitForFinished(60000));
        // CrashExit means the process was ended by the signal and did not return an exit code.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit); // ended by the signal, as it asks
        // Only the CSV and the original bank remain: no temporary bank, no journal.
        QCOMPARE(
            folderListing(dir), (QStringList { QStringLiteral("ParlovaA.csv"), QStringLiteral("bank.mdb") }));
        QCOMPARE(readAll(bank), before);
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expect");
        // Status 2 marks a command-line error, 1 a failure while running, such as a missing file
        // or folder, and 0 success, which here is --help.
        QTest::newRow("help") << QStringList { "--help" } << 0 << "Usage: parlova-db";
        QTest::newRow("nothing") << QStringList {} << 2 << "Usage: parlova-db";
        QTest::newRow("unknown command") << QStringList { "merge", "x" } << 2 << "unknown command merge";
        QTest::newRow("import without sources")
            << QStringList { "import", "x" } << 2 << "import takes BANK SOURCE...";
        QTest::newRow("bad language tag") << QStringList { "--language", "Verbs=not a tag", "import", "x",
            "y" } << 2 << "not a language tag";
        QTest::newRow("missing operand") << QStringList { "build", "x.mdb" } << 2 << "build takes BANK DIR";
        QTest::newRow("unknown option")
            << QStringList { "--force", "list", "x" } << 2 << "unknown option --force";
        // A well-formed command whose bank does not exist fails with 1, not 2.
        QTest::newRow("missing bank")
            << QStringList { "list", "/nonexistent/x.mdb" } << 1 << "file not found";
        QTest::newRow("unknown export format")
            << QStringList { "export", "--format", "xlsx", "x.mdb", "out" } << 2 << "not one of csv, tsv, apkg";
        QTest::newRow("progress in a folder export")
            << QStringList { "export", "--with-progress", "x.mdb", "out" } << 2 << "--with-progress needs --format apkg";
        QTest::newRow("export without a target") << QStringList { "export", "x.mdb" } << 2 << "export takes BANK OUT";
        QTest::newRow("missing folder")
            << QStringList { "build", "x.mdb", "/nonexistent" } << 1 << "no such folder";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, expect);
        const Run r = run(args);
        QCOMPARE(r.status, status);
        QVERIFY2((r.out + r.err).contains(expect), qPrintable(r.out + r.err));
    }
};

// QTEST_GUILESS_MAIN builds main() on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_parlova_db)
#include "tst_parlova_db.moc"
