// Exports as their readers meet them: the Anki package checked against the
// collection layout with the sqlite3 command-line tool (after unzip), the
// package's progress as revlog rows and card scheduling, export then import
// through parlova-db giving the bank back, failures that leave an existing
// target whole, and "Export Questions..." in the File menu with its
// progress window and Cancel.

#include "bank/question_bank.h"
#include "bank/question_identity.h"
#include "decks/anki_export.h"
#include "decks/bank_export.h"
#include "decks/bank_menu.h"
#include "decks/export_dialog.h"
#include "decks/export_job.h"
#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "learning/study.h"
#include "support/fakes.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace parlova;
using namespace parlova::decks;

namespace {

constexpr qint64 kDay = 86'400'000;
// 2026-03-01 00:00 UTC: the exports' present.
constexpr qint64 kNow = 1'772'323'200'000;
const QByteArray kPassword = "export test";

struct Run {
    int exit { -2 };
    QString out;
    QString err;
};

// Runs a program found on PATH; exit -2 when it cannot be started.
Run runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env = {},
    const QString &dir = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(240000))
        return {};
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
        QString::fromUtf8(p.readAllStandardError()) };
}

QString findTool(const char *name, const char *package)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        qWarning("%s", qPrintable(QStringLiteral("the %1 command is missing: install the Debian package %2")
                                      .arg(QLatin1String(name), QLatin1String(package))));
    return path;
}

ExportedQuestion question(const QString &id, const QString &q, const QString &a, const QString &identity)
{
    return { id, q, a, identity };
}

// Two sections: Russian questions with English answers, and German; texts
// with what HTML would swallow.
ExportedBank sampleBank()
{
    ExportedBank bank;
    bank.file = QStringLiteral("/nowhere/Words.mdb");
    bank.title = QStringLiteral("Words");
    bank.info.identity = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    bank.info.described = true;
    ExportedSection ru { { QStringLiteral("Section1"), QStringLiteral("Глаголы"), QStringLiteral("ru"),
                             QStringLiteral("en") },
        {} };
    ru.questions = { question(QStringLiteral("1"), QStringLiteral("говори́ть"), QStringLiteral("to speak"),
                         QStringLiteral("a1b2c3d4e5")),
        question(QStringLiteral("2"), QStringLiteral("a < b & c > d"), QStringLiteral("line one\nline two"),
            QStringLiteral("Zx!9#q`-_k")) };
    ExportedSection de { { QStringLiteral("Section2"), QStringLiteral("Deutsch"), QStringLiteral("de") }, {} };
    de.questions = { question(QStringLiteral("1"), QStringLiteral("42"), QStringLiteral("zweiundvierzig"),
        QStringLiteral("0d4c5e8a-1111-4222-8333-944455556666")) };
    bank.info.sections = { ru.info, de.info };
    bank.sections = { ru, de };
    return bank;
}

} // namespace

class tst_export : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString sqlite_;
    QString unzip_;
    QString tool_;

    // Unpacks a package with unzip into a folder of its own; the collection's path.
    QString unpack(const QString &package)
    {
        const QString dir = tmp_.filePath(QStringLiteral("unpacked-%1").arg(++unpacked_));
        QDir().mkpath(dir);
        const Run r = runProgram(unzip_, { QStringLiteral("-q"), package, QStringLiteral("-d"), dir });
        if (r.exit != 0)
            qWarning("unzip failed: %s", qPrintable(r.err));
        return dir + QStringLiteral("/collection.anki2");
    }
    int unpacked_ { 0 };

    // One query through the sqlite3 tool: rows of '|'-separated fields.
    QStringList query(const QString &db, const QString &sql)
    {
        const Run r = runProgram(sqlite_, { QStringLiteral("-batch"), QStringLiteral("-readonly"), db, sql });
        if (r.exit != 0)
            qWarning("sqlite3 failed on %s: %s", qPrintable(sql), qPrintable(r.err));
        QString out = r.out;
        if (out.endsWith(u'\n'))
            out.chop(1);
        return out.isEmpty() ? QStringList() : out.split(u'\n');
    }

    Run parlovaDb(const QStringList &args, const QString &dataHome = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PARLOVA_DB_PASSWORD"), QString::fromUtf8(kPassword));
        if (!dataHome.isEmpty())
            env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        return runProgram(tool_, args, env);
    }

    // A bank built by parlova-db from section files and sections.txt.
    QString buildBank(const QString &name)
    {
        const QString dir = tmp_.filePath(name + QStringLiteral("-source"));
        QDir().mkpath(dir);
        const auto write = [&](const QString &file, const QByteArray &bytes) {
            QFile f(QDir(dir).filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("sections.txt"),
            "# Talking Parlova bank 0b6e1c2a-3d4f-4a5b-8c6d-7e8f9a0b1c2d\nTable,Title,Language\n"
            "Section1,Глаголы движения,ru/en\nSection2,Deutsche Fragen,de\n");
        write(QStringLiteral("Section1.csv"),
            "ID,Question,Answer\n1,Куда ты идёшь сегодня вечером?,Where are you going tonight?\n"
            "2,Я еду на работу на автобусе.,\"I go to work by bus,\nevery day.\"\n"
            "3,Мы летим в Москву завтра утром.,We are flying to Moscow tomorrow morning.\n");
        write(QStringLiteral("Section2.csv"),
            "ID,Question,Answer\n1,Wie heißt die Hauptstadt von Österreich?,Wien ist die Hauptstadt.\n"
            "2,Was ist größer: 3 < 5 oder 5 > 3?,Das ist die gleiche Aussage & beides stimmt.\n"
            "3,Was steht hier?,"
            + QByteArray("Das ist ein sehr langer Satz über die deutsche Sprache und ihre Wörter. ").repeated(10).trimmed()
            + "\n");
        const QString bank = tmp_.filePath(name + QStringLiteral(".mdb"));
        const Run r = parlovaDb({ QStringLiteral("build"), bank, dir });
        if (r.exit != 0)
            qWarning("build failed: %s", qPrintable(r.err));
        return bank;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(tmp_.isValid());
        sqlite_ = findTool("sqlite3", "sqlite3");
        unzip_ = findTool("unzip", "unzip");
        QVERIFY2(!sqlite_.isEmpty(), "the sqlite3 command is missing: install the Debian package sqlite3");
        QVERIFY2(!unzip_.isEmpty(), "the unzip command is missing: install the Debian package unzip");
        tool_ = qEnvironmentVariable("PARLOVA_TOOLS_DIR") + QStringLiteral("/parlova-db");
        QVERIFY2(QFileInfo(tool_).isExecutable(), qPrintable(tool_));
    }

    // The collection as Anki reads it: the col row of schema 11, the note
    // type with its two fields and one template, a deck per section named
    // "<bank>::<section>" with the languages in its description, a note per
    // question with the identity as GUID, and one card per note in its
    // section's deck.
    void packageHasTheCollectionLayout()
    {
        const QString package = tmp_.filePath(QStringLiteral("layout.apkg"));
        writeAnkiPackage(sampleBank(), package, kNow);
        const QString db = unpack(package);
        QVERIFY(QFileInfo::exists(db));
        QCOMPARE(query(db, QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
        QCOMPARE(query(db, QStringLiteral("SELECT ver, count(*) FROM col")), QStringList { QStringLiteral("11|1") });
        QCOMPARE(QFile(QFileInfo(db).absolutePath() + QStringLiteral("/media")).size(), qint64(2));
        // The tables and fields Anki reads, all of them present.
        QCOMPARE(query(db,
                     QStringLiteral("SELECT count(*) FROM pragma_table_info('cards') WHERE name IN ('id','nid','did',"
                                    "'ord','mod','usn','type','queue','due','ivl','factor','reps','lapses','left',"
                                    "'odue','odid','flags','data')")),
            QStringList { QStringLiteral("18") });
        QCOMPARE(query(db, QStringLiteral("SELECT count(*) FROM graves")), QStringList { QStringLiteral("0") });

        const QString model = QStringLiteral("json_extract(models, '$.\"%1\"')").arg(kAnkiNoteTypeId);
        QCOMPARE(query(db,
                     QStringLiteral("SELECT json_extract(%1, '$.name'), json_extract(%1, '$.type'), "
                                    "json_array_length(%1, '$.tmpls'), json_extract(%1, '$.flds[0].name'), "
                                    "json_extract(%1, '$.flds[1].name'), json_array_length(%1, '$.flds') FROM col")
                         .arg(model)),
            QStringList { QStringLiteral("Talking Parlova|0|1|Question|Answer|2") });

        QCOMPARE(query(db,
                     QStringLiteral("SELECT json_extract(d.value, '$.name'), replace(json_extract(d.value, '$.desc'), "
                                    "char(10), ' ') FROM col, json_each(col.decks) d WHERE d.key <> '1' ORDER BY "
                                    "CAST(d.key AS INTEGER)")),
            (QStringList { QStringLiteral("Words::Глаголы|Languages: ru/en Talking Parlova section Section1 of bank "
                                          "6f9619ff-8b86-d011-b42d-00c04fc964ff"),
                QStringLiteral("Words::Deutsch|Languages: de Talking Parlova section Section2 of bank "
                               "6f9619ff-8b86-d011-b42d-00c04fc964ff") }));

        // Each note's card in its section's deck, in the bank's order.
        QCOMPARE(query(db,
                     QStringLiteral("SELECT n.guid, json_extract(d.value, '$.name'), c.ord, c.type, c.queue, c.due "
                                    "FROM notes n JOIN cards c ON c.nid = n.id JOIN col JOIN json_each(col.decks) d "
                                    "ON CAST(d.key AS INTEGER) = c.did ORDER BY n.id")),
            (QStringList { QStringLiteral("a1b2c3d4e5|Words::Глаголы|0|0|0|1"),
                QStringLiteral("Zx!9#q`-_k|Words::Глаголы|0|0|0|2"),
                QStringLiteral("0d4c5e8a-1111-4222-8333-944455556666|Words::Deutsch|0|0|0|3") }));
        QCOMPARE(query(db, QStringLiteral("SELECT count(*), count(DISTINCT nid) FROM cards")),
            QStringList { QStringLiteral("3|3") });
        QCOMPARE(query(db, QStringLiteral("SELECT DISTINCT mid FROM notes")),
            QStringList { QString::number(kAnkiNoteTypeId) });
    }

    // Fields as HTML, and sfld and csum as Anki computes them from the first
    // field: tags dropped, entities decoded, then the SHA-1's first 8 hex
    // digits as a number. The expected texts are written out by hand.
    void fieldsAndChecksums_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<QString>("sfldType"); // SQLite keeps a number in sfld as a number, as Anki does
        QTest::newRow("plain") << QStringLiteral("говори́ть") << QStringLiteral("говори́ть")
                               << QStringLiteral("говори́ть") << QStringLiteral("text");
        QTest::newRow("markup characters") << QStringLiteral("a < b & c > d") << QStringLiteral("a &lt; b &amp; c &gt; d")
                                           << QStringLiteral("a < b & c > d") << QStringLiteral("text");
        QTest::newRow("line break") << QStringLiteral("one\ntwo") << QStringLiteral("one<br>two")
                                    << QStringLiteral("onetwo") << QStringLiteral("text");
        QTest::newRow("spaces a browser collapses") << QStringLiteral(" a  b ") << QStringLiteral("&nbsp;a &nbsp;b&nbsp;")
                                                    << QStringLiteral(" a  b ") << QStringLiteral("text");
        QTest::newRow("a tag typed as text") << QStringLiteral("<b>bold</b>")
                                             << QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")
                                             << QStringLiteral("<b>bold</b>") << QStringLiteral("text");
        QTest::newRow("field separator in the text")
            << QStringLiteral("a\x1f" "b") << QStringLiteral("a&#31;b") << QStringLiteral("a\x1f" "b") << QStringLiteral("text");
        QTest::newRow("number") << QStringLiteral("42") << QStringLiteral("42") << QStringLiteral("42")
                                << QStringLiteral("integer");
    }

    void fieldsAndChecksums()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QString, stripped);
        QFETCH(QString, sfldType);
        ExportedBank bank = sampleBank();
        bank.sections.resize(1);
        bank.sections[0].questions = { question(QStringLiteral("1"), text, QStringLiteral("x & y"), QStringLiteral("g1")) };
        const QString package = tmp_.filePath(QStringLiteral("fields-%1.apkg").arg(QTest::currentDataTag()));
        writeAnkiPackage(bank, package, kNow);
        const QString db = unpack(package);
        const QByteArray sha = QCryptographicHash::hash(stripped.toUtf8(), QCryptographicHash::Sha1).toHex();
        const qint64 csum = sha.left(8).toLongLong(nullptr, 16);
        QCOMPARE(query(db,
                     QStringLiteral("SELECT replace(replace(flds, char(31), '{US}'), char(10), '{LF}'), "
                                    "replace(sfld, char(10), '{LF}'), typeof(sfld), csum FROM notes")),
            QStringList { QStringLiteral("%1{US}x &amp; y|%2|%3|%4").arg(html, stripped, sfldType).arg(csum) });
        QCOMPARE(ankiFieldChecksum(html), csum);
    }

    // With progress: a graded question is a review card due on its day
    // counted from the collection's creation, with its interval, reps,
    // lapses and FSRS memory; each grade a revlog row; an ungraded one
    // stays new.
    void progressBecomesReviewHistory()
    {
        ExportedBank bank = sampleBank();
        const qint64 first = kNow - 30 * kDay + 3600'000; // 30 days ago, 01:00
        ExportedProgress p;
        p.stability = 12.34567;
        p.difficulty = 5.5;
        p.intervalDays = 12;
        p.dueMs = kNow + 3 * kDay + 7200'000;
        p.reps = 3;
        p.lapses = 1;
        p.grades = { { first, 3, true, 2 }, { first + 2 * kDay, 1, false, 1 }, { first + 21 * kDay, 3, false, 12 } };
        bank.sections[0].questions[1].progress = p;
        // Two grades in the same millisecond (two devices) keep both rows.
        ExportedProgress q = p;
        q.grades = { { first, 4, true, 8 } };
        q.reps = 1;
        q.lapses = 0;
        q.intervalDays = 8;
        bank.sections[1].questions[0].progress = q;

        const QString package = tmp_.filePath(QStringLiteral("progress.apkg"));
        writeAnkiPackage(bank, package, kNow);
        const QString db = unpack(package);
        // The collection begins on the day of the first grade.
        QCOMPARE(query(db, QStringLiteral("SELECT crt FROM col")), QStringList { QString::number((kNow - 30 * kDay) / 1000) });
        QCOMPARE(query(db,
                     QStringLiteral("SELECT n.guid, c.type, c.queue, c.due, c.ivl, c.factor, c.reps, c.lapses, "
                                    "json_extract(nullif(c.data, ''), '$.s'), json_extract(nullif(c.data, ''), '$.d') FROM cards c JOIN notes "
                                    "n ON n.id = c.nid ORDER BY n.id")),
            (QStringList { QStringLiteral("a1b2c3d4e5|0|0|1|0|0|0|0||"),
                QStringLiteral("Zx!9#q`-_k|2|2|33|12|2500|3|1|12.3457|5.5"),
                QStringLiteral("0d4c5e8a-1111-4222-8333-944455556666|2|2|33|8|2500|1|0|12.3457|5.5") }));
        QCOMPARE(query(db,
                     QStringLiteral("SELECT r.id - %1, n.guid, r.usn, r.ease, r.ivl, r.lastIvl, r.type FROM revlog r "
                                    "JOIN cards c ON c.id = r.cid JOIN notes n ON n.id = c.nid ORDER BY r.id")
                         .arg(first)),
            (QStringList { QStringLiteral("0|Zx!9#q`-_k|-1|3|2|0|0"),
                QStringLiteral("1|0d4c5e8a-1111-4222-8333-944455556666|-1|4|8|0|0"),
                QStringLiteral("%1|Zx!9#q`-_k|-1|1|1|2|1").arg(2 * kDay),
                QStringLiteral("%1|Zx!9#q`-_k|-1|3|12|1|1").arg(21 * kDay) }));
    }

    // Export then import through parlova-db gives the bank back: the same
    // texts in the same order in each section, section titles and
    // languages. CSV comes back through build (with sections.txt), TSV and
    // packages through import. A package also gives back the bank's
    // identity, every question's identity and the order of the sections.
    void exportThenImport_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << QStringLiteral("csv");
        QTest::newRow("tsv") << QStringLiteral("tsv");
        QTest::newRow("apkg") << QStringLiteral("apkg");
    }

    void exportThenImport()
    {
        QFETCH(QString, format);
        const QString bank = buildBank(QStringLiteral("round-") + format);
        QVERIFY(QFileInfo::exists(bank));
        const QString out = tmp_.filePath(QStringLiteral("round-out-") + format + (format == QLatin1String("apkg") ? QStringLiteral(".apkg") : QString()));
        Run r = parlovaDb({ QStringLiteral("export"), QStringLiteral("--format"), format, bank, out });
        QVERIFY2(r.exit == 0, qPrintable(r.err));

        const QString back = tmp_.filePath(QStringLiteral("round-back-%1.mdb").arg(format));
        if (format == QLatin1String("csv")) {
            r = parlovaDb({ QStringLiteral("build"), back, out });
        } else if (format == QLatin1String("tsv")) {
            r = parlovaDb({ QStringLiteral("import"), back, out + QStringLiteral("/Section1.tsv"), out + QStringLiteral("/Section2.tsv"),
                QStringLiteral("--language"), QStringLiteral("Section1=ru/en"), QStringLiteral("--language"),
                QStringLiteral("Section2=de") });
        } else {
            r = parlovaDb({ QStringLiteral("import"), back, out });
        }
        QVERIFY2(r.exit == 0, qPrintable(r.err + r.out));

        const auto original = QuestionBank::open(bank, QString::fromUtf8(kPassword));
        const auto again = QuestionBank::open(back, QString::fromUtf8(kPassword));
        const bool package = format == QLatin1String("apkg");
        QCOMPARE(again->info().sections.size(), original->info().sections.size());
        if (package)
            QCOMPARE(again->info().identity, original->info().identity);
        const QString bankIdentity = learning::bankIdentity(bank, original->info().identity);
        for (std::size_t k = 0; k < original->info().sections.size(); ++k) {
            const SectionInfo &was = original->info().sections[k];
            const QString title = format == QLatin1String("tsv") ? was.table // import titles a file after its name
                                                                 : was.title;
            const auto found = std::find_if(again->info().sections.begin(), again->info().sections.end(),
                [&](const SectionInfo &s) { return s.title == title; });
            QVERIFY2(found != again->info().sections.end(), qPrintable(title));
            const SectionInfo &is = *found;
            if (package)
                QCOMPARE(std::size_t(found - again->info().sections.begin()), k);
            QCOMPARE(is.language, was.language);
            QCOMPARE(is.answerSpeech(), was.answerSpeech());
            const auto rowsWas = original->readSection(was.table);
            const auto rowsIs = again->readSection(is.table);
            QCOMPARE(rowsIs.size(), rowsWas.size());
            for (std::size_t i = 0; i < rowsWas.size(); ++i) {
                QCOMPARE(rowsIs[i].question, rowsWas[i].question);
                QCOMPARE(rowsIs[i].answer, rowsWas[i].answer);
                if (package)
                    QCOMPARE(rowsIs[i].identity,
                        derivedQuestionIdentity(bankIdentity, was.table, rowsWas[i].id.toLongLong(),
                            learning::questionTextHash(rowsWas[i].question, rowsWas[i].answer)));
            }
        }
    }

    // parlova-db with --with-progress: the learner's grades of this bank
    // (from the progress file under XDG_DATA_HOME) become revlog rows of
    // the right notes, whose GUIDs are the questions' derived identities.
    void toolExportsProgress()
    {
        const QString bank = buildBank(QStringLiteral("graded"));
        const QString dataHome = tmp_.filePath(QStringLiteral("graded-data"));
        const auto opened = QuestionBank::open(bank, QString::fromUtf8(kPassword));
        const QString bankIdentity = learning::bankIdentity(bank, opened->info().identity);
        const auto rows = opened->readSection(QStringLiteral("Section1"));
        const qint64 hash = learning::questionTextHash(rows[1].question, rows[1].answer);
        {
            const auto store = learning::ProgressStore::open(dataHome + QStringLiteral("/talking-parlova/progress.sqlite"));
            const qint64 number = store->bankNumber(bankIdentity);
            // The learner's days, as the program and parlova-db count them.
            const fsrs::Scheduler scheduler = learning::StudySettings::load().scheduler();
            const learning::QuestionKey key { QStringLiteral("Section1"),
                derivedQuestionIdentity(bankIdentity, QStringLiteral("Section1"), 2, hash) };
            // With a draw of fuzz, as the quiz grades: the interval it gives
            // cannot be worked out again from the grades alone.
            const auto draw = [] { return 0.93; };
            store->grade(number, key, fsrs::Rating::Good, kNow - 10 * kDay, scheduler, draw);
            store->grade(number, key, fsrs::Rating::Again, kNow - 7 * kDay, scheduler, draw);
            store->grade(number, key, fsrs::Rating::Easy, kNow - 6 * kDay, scheduler, draw);
            // Another bank's grades stay out.
            store->grade(store->bankNumber(QStringLiteral("uuid:someone-else")), key, fsrs::Rating::Hard, kNow, scheduler);
        }
        const QString package = tmp_.filePath(QStringLiteral("graded.apkg"));
        const Run r = parlovaDb({ QStringLiteral("export"), QStringLiteral("--format=apkg"), QStringLiteral("--with-progress"), bank, package }, dataHome);
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        const QString db = unpack(package);
        const QString guid = derivedQuestionIdentity(bankIdentity, QStringLiteral("Section1"), 2, hash);
        QCOMPARE(query(db,
                     QStringLiteral("SELECT n.guid, r.id, r.ease, r.type FROM revlog r JOIN cards c ON c.id = r.cid "
                                    "JOIN notes n ON n.id = c.nid ORDER BY r.id")),
            (QStringList { QStringLiteral("%1|%2|3|0").arg(guid).arg(kNow - 10 * kDay),
                QStringLiteral("%1|%2|1|1").arg(guid).arg(kNow - 7 * kDay),
                QStringLiteral("%1|%2|4|1").arg(guid).arg(kNow - 6 * kDay) }));
        QCOMPARE(query(db, QStringLiteral("SELECT c.type, c.reps, c.lapses FROM cards c JOIN notes n ON n.id = c.nid WHERE n.guid = '%1'").arg(guid)),
            QStringList { QStringLiteral("2|3|1") });
        QCOMPARE(query(db, QStringLiteral("SELECT count(*) FROM cards WHERE type = 0")), QStringList { QStringLiteral("5") });

        // Imported elsewhere with its history: the same bank, and the graded
        // question under its identity, due when it was due here.
        const QString elsewhere = tmp_.filePath(QStringLiteral("elsewhere-data"));
        const QString elsewhereProgress = elsewhere + QStringLiteral("/progress.sqlite");
        const QString back = tmp_.filePath(QStringLiteral("graded-back.mdb"));
        const Run imported = parlovaDb({ QStringLiteral("import"), QStringLiteral("--history"), elsewhereProgress, back, package }, elsewhere);
        QVERIFY2(imported.exit == 0, qPrintable(imported.err + imported.out));
        QCOMPARE(QuestionBank::open(back, QString::fromUtf8(kPassword))->info().identity, opened->info().identity);
        {
            const auto here = learning::ProgressStore::open(dataHome + QStringLiteral("/talking-parlova/progress.sqlite"));
            const auto there = learning::ProgressStore::open(elsewhereProgress);
            const learning::QuestionKey key { QStringLiteral("Section1"), guid };
            const fsrs::Card was = here->card(*here->findBank(bankIdentity), key);
            const std::optional<qint64> bankThere = there->findBank(bankIdentity);
            QVERIFY(bankThere);
            const fsrs::Card is = there->card(*bankThere, key);
            QVERIFY(is.reviewed);
            QCOMPARE(is.dueMs, was.dueMs);
            QCOMPARE(is.intervalDays, was.intervalDays);
            QCOMPARE(is.lastReviewMs, was.lastReviewMs);
            QCOMPARE(there->reviewCount(*bankThere), qint64(3));
        }

        // Without --with-progress nothing of it goes out, and no progress
        // file is made where there is none.
        const QString plain = tmp_.filePath(QStringLiteral("plain.apkg"));
        const QString empty = tmp_.filePath(QStringLiteral("no-progress-data"));
        QCOMPARE(parlovaDb({ QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("apkg"), QStringLiteral("--with-progress"), bank, plain }, empty).exit, 0);
        QCOMPARE(query(unpack(plain), QStringLiteral("SELECT count(*) FROM revlog")), QStringList { QStringLiteral("0") });
        QVERIFY(!QFileInfo::exists(empty));
    }

    // A failed export says which file and why, and leaves what was at the
    // target whole and nothing beside it.
    void failureLeavesTargetWhole_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        for (const char *format : { "apkg", "csv", "tsv" }) {
            const bool package = QByteArray(format) == "apkg";
            QTest::addRow("%s, folder under a file", format)
                << QString::fromLatin1(format) << QStringLiteral("under-file")
                << (package ? QStringLiteral("does not exist") : QStringLiteral("cannot be created"));
            QTest::addRow("%s, disk full", format) << QString::fromLatin1(format) << QStringLiteral("full")
                                                   << QString::fromLocal8Bit(std::strerror(EFBIG));
            QTest::addRow("%s, folder not writable", format)
                << QString::fromLatin1(format) << QStringLiteral("read-only") << QString::fromLocal8Bit(std::strerror(EACCES));
        }
    }

    void failureLeavesTargetWhole()
    {
        QFETCH(QString, format);
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        if (fault == QLatin1String("read-only") && ::geteuid() == 0)
            QSKIP("running as root, which writes into a folder whatever its permissions");
        const bool package = format == QLatin1String("apkg");
        static const QString bank = buildBank(QStringLiteral("failing"));
        const QString folder = tmp_.filePath(QStringLiteral("fail-%1-%2").arg(format, fault));
        QVERIFY(QDir().mkpath(folder));
        // What was there before: a package, or an earlier export's files.
        QString target = package ? folder + QStringLiteral("/old.apkg") : folder;
        const QString kept = package ? target : folder + QStringLiteral("/Section1.") + format;
        const QByteArray before = QByteArray("an earlier export that must stay\n").repeated(64);
        {
            QFile f(kept);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QStringList program { tool_, QStringLiteral("export"), QStringLiteral("--format"), format, bank, target };
        if (fault == QLatin1String("under-file")) {
            program.last() = kept + QStringLiteral("/inner") + (package ? QStringLiteral(".apkg") : QString());
            target = program.last();
        } else if (fault == QLatin1String("read-only")) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PARLOVA_DB_PASSWORD"), QString::fromUtf8(kPassword));
        // A full disk as the process meets it: no write may pass a few
        // bytes (the signal it would raise ignored, so writes fail instead).
        const QString shell = fault == QLatin1String("full")
            ? QStringLiteral("trap '' XFSZ; ulimit -f 1; exec \"$@\"")
            : QStringLiteral("exec \"$@\"");
        const Run r = runProgram(QStringLiteral("/bin/sh"), QStringList { QStringLiteral("-c"), shell, QStringLiteral("sh") } + program, env);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.contains(QDir::toNativeSeparators(target)) || r.err.contains(QDir::toNativeSeparators(folder)),
            qPrintable(r.err));
        QVERIFY2(r.err.contains(QLatin1String("Cannot write")) && r.err.contains(cause), qPrintable(r.err));
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QFileInfo(kept).fileName() });
    }

    // The dialog: the progress box only for a package, a target that
    // follows the format until it is typed, and the choice read back.
    void dialogChoosesFormatAndTarget()
    {
        ExportDialog dialog(QStringLiteral("Words"), QStringLiteral("/home/u/Documents"));
        QCOMPARE(dialog.choice().target, QStringLiteral("/home/u/Documents/Words"));
        QVERIFY(!dialog.progressBox->isEnabled());
        dialog.ankiOption->setChecked(true);
        QVERIFY(dialog.progressBox->isEnabled());
        dialog.progressBox->setChecked(true);
        ExportChoice c = dialog.choice();
        QCOMPARE(int(c.format), int(ExportFormat::AnkiPackage));
        QVERIFY(c.withProgress);
        QCOMPARE(c.target, QStringLiteral("/home/u/Documents/Words.apkg"));
        dialog.targetBox->setText(QStringLiteral("/tmp/mine.apkg"));
        dialog.tsvOption->setChecked(true);
        c = dialog.choice();
        QCOMPARE(int(c.format), int(ExportFormat::TsvFolder));
        QVERIFY(!c.withProgress); // a folder has no place for it
        QCOMPARE(c.target, QStringLiteral("/tmp/mine.apkg"));
        dialog.targetBox->clear();
        QVERIFY(!dialog.exportButton->isEnabled());
        // Every control can be reached by a mnemonic of its own and is
        // named for a screen reader.
        QStringList texts;
        for (QAbstractButton *b : std::initializer_list<QAbstractButton *> { dialog.csvOption, dialog.tsvOption,
                 dialog.ankiOption, dialog.progressBox, dialog.browseButton, dialog.exportButton }) {
            QVERIFY(!b->accessibleName().isEmpty());
            texts << b->text();
        }
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            if (label->buddy() == dialog.targetBox)
                texts << label->text();
        QVERIFY(!dialog.targetBox->accessibleName().isEmpty());
        QSet<QChar> keys;
        for (const QString &text : texts) {
            const qsizetype at = text.indexOf(u'&');
            QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text));
            QVERIFY2(!keys.contains(text[at + 1].toLower()), qPrintable(text + QStringLiteral(": its key is taken")));
            keys.insert(text[at + 1].toLower());
        }
        QCOMPARE(keys.size(), 7);
    }

    // File > "Export Questions...": the entry after "Import Questions...",
    // the work off the window thread with a progress window, the result
    // told; Cancel leaves nothing; an existing package is replaced only
    // when the user says so.
    void menuExportsOffTheWindowThread()
    {
        testing::ScopedMessageLog log;
        QMainWindow window;
        QMenu *file = window.menuBar()->addMenu(QStringLiteral("File"));
        BankMenu menu(file, &window, [] { return QString::fromUtf8(kPassword); }, [](const QString &) { return true; });
        std::atomic<bool> release { false };
        std::atomic<bool> onWindowThread { true };
        const QThread *windowThread = QThread::currentThread();
        menu.enableExport([] { return QStringLiteral("/banks/Words.mdb"); },
            [&](const QString &bankFile, const QString &password, bool withProgress, ExportControl &control) {
                onWindowThread = QThread::currentThread() == windowThread;
                if (bankFile != QLatin1String("/banks/Words.mdb") || password != QString::fromUtf8(kPassword) || !withProgress)
                    throw ExportError { QStringLiteral("unexpected request") };
                while (!release && !control.cancelled())
                    QThread::msleep(5);
                return sampleBank();
            });
        QStringList entries;
        for (QAction *a : file->actions())
            entries << a->text();
        QCOMPARE(entries.indexOf(QStringLiteral("Export Questions...")), entries.indexOf(QStringLiteral("Import Questions...")) + 1);

        const QString target = tmp_.filePath(QStringLiteral("menu.apkg"));
        menu.chooseExport = [&](QWidget *, const QString &title) -> std::optional<ExportChoice> {
            if (title != QLatin1String("Words"))
                return std::nullopt;
            return ExportChoice { ExportFormat::AnkiPackage, true, target };
        };

        // Cancel while the bank is read: nothing is written, nothing told.
        QSignalSpy ended(&menu, &BankMenu::exportEnded);
        menu.exportQuestions();
        QVERIFY(menu.exportJob());
        auto *progress = window.findChild<QProgressDialog *>(QStringLiteral("exportProgress"));
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        QVERIFY(progress->labelText().contains(QDir::toNativeSeparators(target)));
        auto *cancel = progress->findChild<QPushButton *>(QStringLiteral("cancelExportButton"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(ended.wait(10000));
        QVERIFY(!onWindowThread);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(log.messages.empty());

        // Done: the package is there and the user is told where.
        release = true;
        menu.exportQuestions();
        QVERIFY(ended.wait(10000));
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(log.messages.size(), std::size_t(1));
        QVERIFY2(log.messages.back().text.contains(QDir::toNativeSeparators(target)), qPrintable(log.messages.back().text));
        QVERIFY(log.messages.back().text.contains(QLatin1String("3 questions")));

        // Once there: asked first, and Cancel there keeps it as it is.
        const QDateTime written = QFileInfo(target).lastModified();
        log.choices.push_back(1);
        menu.exportQuestions();
        QVERIFY(!menu.exportJob());
        QCOMPARE(log.messages.size(), std::size_t(2));
        QVERIFY(log.messages.back().text.contains(QLatin1String("already exists")));
        QCOMPARE(QFileInfo(target).lastModified(), written);
    }
};

QTEST_MAIN(tst_export)
#include "tst_export.moc"
