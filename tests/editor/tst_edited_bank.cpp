// The bank as the editor holds it: folding for the search, the identities
// read and written, every change undone and redone exactly, the checks on
// what the user types, and a save killed at random moments.

#include "bank/bank_limits.h"
#include "bank/question_bank.h"
#include "bank/question_identity.h"
#include "editor/bank_edits.h"
#include "editor/edited_bank.h"
#include "editor/learner_progress.h"
#include "editor/question_table.h"
#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "platform/errors.h"

#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlcipher/sqlite3.h>
#include <csignal>
#include <sys/types.h>

using namespace parlova;
using namespace parlova::editor;

namespace {

// The one password every bank here is written and read with, by the test process and by the
// --keep-saving child alike, so both can open the same files.
const QString kPassword = QStringLiteral("editor pw");

// Builds a section whose questions get ids 1, 3, 5 and so on, with answers "answer of " plus the
// text; for example {"house", "tree"} gives house id 1 and tree id 3. The language defaults to
// "en".
BankSection section(const QString &table, const QString &title, const QStringList &texts,
    const QString &language = QStringLiteral("en"))
{
    // The empty braces are the questions, filled below. The fifth field, the answer language (as
    // fileContents fills it), stays at its default, and so does each question's identity.
    BankSection s { table, {}, title, language };
    qint64 id = 1;
    for (const QString &text : texts) {
        s.questions.push_back({ id, text, QStringLiteral("answer of ") + text });
        id += 2; // gaps, as banks edited elsewhere have
    }
    return s;
}

// The bank as text, every field that a save writes: what "equal" means.
QStringList contents(const std::vector<BankSection> &sections)
{
    // Writes one header line per section, then one line per question, so comparing two lists
    // compares order as well as content.
    QStringList out;
    for (const BankSection &s : sections) {
        out << QStringLiteral("[%1|%2|%3|%4]").arg(s.table, s.title, s.language, s.answerLanguage);
        for (const BankQuestion &q : s.questions)
            out << QStringLiteral("%1|%2|%3").arg(q.question, q.answer, q.identity);
    }
    return out;
}

// Compares an edited bank by what sectionsToWrite gives, so fields a save does not write, such as
// knowledge, take no part in equality.
QStringList contents(const EditedBank &bank)
{
    return contents(sectionsToWrite(bank));
}

// What a bank file holds, read as the quiz reads it.
QStringList fileContents(const QString &file)
{
    // Opens the file as the quiz does. The killing test catches an AppError coming from here and
    // fails that round with its description.
    const std::unique_ptr<QuestionBank> bank = QuestionBank::open(file, kPassword);
    std::vector<BankSection> sections;
    for (const SectionInfo &info : bank->info().sections) {
        BankSection s { info.table, {}, info.title, info.language, info.answerLanguage };
        for (const QuestionRecord &r : bank->readSection(info.table))
            s.questions.push_back({ r.id.toLongLong(), r.question, r.answer, r.identity });
        sections.push_back(std::move(s));
    }
    // The bank's own identity goes last, so a comparison also checks that a save kept it.
    // keepSaving appends base.identity the same way, so its version files can be compared with
    // this.
    return contents(sections) << bank->info().identity;
}

// Two versions of one bank that differ everywhere a save can differ.
EditedBank versionOf(const EditedBank &base, int version, int questions)
{
    // Starts from a copy, so the bank identity and the section infos stay as read; only the
    // questions are replaced.
    EditedBank bank = base;
    for (EditedSection &s : bank.sections) {
        s.questions.clear();
        // Every section gets the same number of questions, each with 200 x's in its text. Version
        // 1 has 1500 per section and version 2 has 1000, so text, answers, count and file size all
        // differ between them. Each save takes some time, which gives the random kill moments
        // inside a write.
        for (int k = 0; k < questions; ++k) {
            EditedQuestion q = newQuestion(
                QStringLiteral("v%1 question %2 %3").arg(version).arg(k).arg(QString(200, u'x')),
                QStringLiteral("v%1 answer %2").arg(version).arg(k));
            s.questions.push_back(q);
        }
    }
    return bank;
}

// The child of the killing test: saves two versions of the bank in turn
// until it is killed.
int keepSaving(const QString &file)
{
    // The child reads the bank the test process left. Its identity is carried into both versions
    // and both version files.
    EditedBank base = readEditedBank(file, kPassword);
    // Both versions are built once, before the ready marker, so the loop below does nothing but
    // save.
    const EditedBank versions[2] = { versionOf(base, 1, 1500), versionOf(base, 2, 1000) };
    // Each version's content, for the parent to compare with.
    for (int v = 0; v < 2; ++v) {
        // The version texts go next to the bank as .v0 and .v1. Each QFile closes when it leaves
        // the loop body, so both files are complete before the marker below exists.
        QFile out(file + QStringLiteral(".v%1").arg(v));
        out.open(QIODevice::WriteOnly);
        QStringList text = contents(versions[v]);
        text << base.identity;
        out.write(text.join(u'\n').toUtf8());
    }
    // Creates an empty .ready marker, which the test process waits for before it reads the version
    // files and starts its kill timer.
    QFile(file + QStringLiteral(".ready")).open(QIODevice::WriteOnly);
    // An endless loop that alternates the versions, starting with version 1 in round 0, so each
    // save replaces the other version. The child stops only when killed, or when writeEditedBank
    // throws and main returns 1.
    for (int round = 0;; ++round)
        writeEditedBank(versions[round % 2], file, kPassword);
}

} // namespace

// The temporary directory lives as long as the test object. Every test writes its files there, and
// it is removed when the test object goes.
class tst_edited_bank : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Writes two sections. Verbs holds "to be", "to go" and "to see" with ids 1, 3 and 5 in
    // English. Nouns holds "house" and "tree" with ids 1 and 3, questions in ru and answers in en.
    // With listIdentities, "to go" carries a listed identity; the others carry none, so the editor
    // derives theirs, as identitiesSurviveSave checks for "tree".
    QString writeSample(const QString &name, bool listIdentities)
    {
        const QString file = dir_.filePath(name);
        std::vector<BankSection> sections {
            section(QStringLiteral("Verbs"), QStringLiteral("Verbs"),
                { QStringLiteral("to be"), QStringLiteral("to go"), QStringLiteral("to see") }),
            section(QStringLiteral("Nouns"), QStringLiteral("Nouns"),
                { QStringLiteral("house"), QStringLiteral("tree") }, QStringLiteral("ru"))
        };
        sections[1].answerLanguage = QStringLiteral("en");
        if (listIdentities)
            sections[0].questions[1].identity = QStringLiteral("anki-guid-1");
        // identitiesSurviveSave expects to read back this fixed bank identity.
        writeBank(file, kPassword, sections, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        return file;
    }

private slots:
    // Test mode makes QStandardPaths use test locations, so nothing here touches the user's real
    // data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row stores text as a question, searches for typed, and says whether it must be found.
    // The rows cover case, accents dropped on either side, a ligature, letters outside the BMP
    // (surrogate pairs), a decomposed accent, and a different letter that must not match.
    void foldingMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        QTest::newRow("accent typed without") << QStringLiteral("Ébène") << QStringLiteral("ebene") << true;
        QTest::newRow("accent typed with") << QStringLiteral("ebene") << QStringLiteral("ÉBÈNE") << true;
        QTest::newRow("case") << QStringLiteral("Grüße aus BERLIN") << QStringLiteral("berlin") << true;
        QTest::newRow("cyrillic case") << QStringLiteral("Привет") << QStringLiteral("ПРИВЕТ") << true;
        QTest::newRow("cyrillic й keeps its breve") << QStringLiteral("мой") << QStringLiteral("мои") << true;
        QTest::newRow("ligature") << QStringLiteral("ﬁle") << QStringLiteral("file") << true;
        QTest::newRow("decomposed input") << QStringLiteral("cafe\u0301") << QStringLiteral("café") << true;
        QTest::newRow("mathematical bold letters, outside the BMP")
            << QStringLiteral("\U0001D400\U0001D401C") << QStringLiteral("abc") << true;
        QTest::newRow("other letter") << QStringLiteral("café") << QStringLiteral("cafa") << false;
        // The question "house" has the answer "answer", so "houseanswer" would only match if the
        // search ran question and answer together.
        QTest::newRow("not across question and answer")
            << QStringLiteral("house") << QStringLiteral("houseanswer") << false;
    }
    // A first question that never matches sits at index 0 and the tested text at index 1. A hit
    // must be row 0 yet point at (section 0, question 1), which shows that rows map back to bank
    // positions.
    void foldingMatches()
    {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        EditedBank bank;
        bank.sections.push_back(
            { SectionInfo { QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("en") }, {} });
        bank.sections[0].questions.push_back(newQuestion(QStringLiteral("first"), QStringLiteral("nothing")));
        bank.sections[0].questions.push_back(newQuestion(text, QStringLiteral("answer")));
        BankEdits edits(std::move(bank));
        QuestionTable table(&edits);
        table.search(typed);
        QCOMPARE(table.rowCount(), found ? 1 : 0);
        if (found)
            QCOMPARE(table.questionAt(0), std::make_pair(0, 1));
    }

    // Three sections of 50 questions each, texts "word N" with N = k*7 + s; for example section 1
    // with k = 2 gives "word 15".
    void searchNarrowsAndWidens()
    {
        EditedBank bank;
        for (int s = 0; s < 3; ++s) {
            bank.sections.push_back({ SectionInfo { QStringLiteral("S%1").arg(s),
                                          QStringLiteral("S%1").arg(s), QStringLiteral("en") },
                {} });
            for (int k = 0; k < 50; ++k)
                bank.sections.back().questions.push_back(
                    newQuestion(QStringLiteral("word %1").arg(k * 7 + s), QStringLiteral("a")));
        }
        BankEdits edits(std::move(bank));
        QuestionTable table(&edits);
        // The whole bank is searched, in bank order, and each keystroke
        // narrows from what the last one found; a deleted letter widens.
        const QList<std::pair<QString, int>> steps { { QStringLiteral("w"), 150 },
            { QStringLiteral("word 1"), 0 }, { QStringLiteral("word 12"), 0 },
            { QStringLiteral("word 1"), 0 }, { QString(), 50 } };
        // Plain case-sensitive contains over the whole bank. That is enough as a reference because
        // every text here is lowercase ASCII.
        auto count = [&](const QString &needle) {
            int n = 0;
            for (const EditedSection &s : edits.bank().sections)
                for (const EditedQuestion &q : s.questions)
                    n += q.question.contains(needle) ? 1 : 0;
            return n;
        };
        for (const auto &[typed, fixed] : steps) {
            table.search(typed);
            QCOMPARE(table.rowCount(), typed.isEmpty() ? fixed : count(typed));
        }
        // Pairs of (section, question) compare section first, so strictly rising pairs mean the
        // rows follow bank order.
        table.search(QStringLiteral("word 12"));
        for (int row = 1; row < table.rowCount(); ++row)
            QVERIFY(table.questionAt(row - 1) < table.questionAt(row));
        // A question being typed out of the search keeps its row (the
        // editors below show it) until the search changes.
        const auto [s, k] = table.questionAt(0);
        const int before = table.rowCount();
        edits.editQuestion(s, k, QStringLiteral("changed"), QStringLiteral("a"));
        QCOMPARE(table.rowCount(), before);
        QCOMPARE(table.questionAt(0), std::make_pair(s, k));
        table.search(QStringLiteral("word 1"));
        table.search(QStringLiteral("word 12"));
        QCOMPARE(table.rowCount(), before - 1);
    }

    // Listed identities stay, unlisted ones are the derived ones, and a save
    // writes every one of them with the bank's own identity.
    void identitiesSurviveSave()
    {
        const QString file = writeSample(QStringLiteral("ids.mdb"), true);
        const EditedBank read = readEditedBank(file, kPassword);
        QCOMPARE(read.identity, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        const EditedQuestion &listed = read.sections[0].questions[1];
        QCOMPARE(listed.identity, QStringLiteral("anki-guid-1"));
        const EditedQuestion &derived = read.sections[1].questions[1];
        // A derived identity comes from the bank's id (from the file path and the stored bank
        // identity), the section table, the question id (3 for "tree") and a hash of question and
        // answer.
        const QString bankId = learning::bankIdentity(file, read.identity);
        QCOMPARE(derived.identity,
            derivedQuestionIdentity(bankId, QStringLiteral("Nouns"), 3,
                learning::questionTextHash(QStringLiteral("tree"), QStringLiteral("answer of tree"))));

        BankEdits edits(read);
        // After these four edits, Verbs reads "new one", "to go", "to see" and Nouns reads "tree",
        // "to be", "house". The moved question therefore sits at section 1, index 1, as checked
        // below.
        edits.moveQuestionsToSection(0, { 0 }, 1); // "to be" to the nouns
        edits.insertNewQuestion(0, 0);
        edits.editQuestion(0, 0, QStringLiteral("new one"), QStringLiteral("neu"));
        edits.moveQuestion(1, 0, 2); // "house" to the end
        writeEditedBank(edits.bank(), file, kPassword);

        const EditedBank again = readEditedBank(file, kPassword);
        QCOMPARE(contents(again), contents(edits.bank()));
        QCOMPARE(again.identity, read.identity);
        QSet<QString> all;
        for (const EditedSection &s : again.sections)
            for (const EditedQuestion &q : s.questions) {
                QVERIFY(isQuestionIdentity(q.identity));
                all.insert(q.identity);
            }
        // Six questions and six distinct identities, so moving and inserting neither dropped nor
        // duplicated an identity.
        QCOMPARE(all.size(), 6);
        // The moved question kept its identity; the new one has its own.
        QCOMPARE(again.sections[1].questions[1].identity, read.sections[0].questions[0].identity);
        QVERIFY(again.sections[0].questions[0].identity != read.sections[0].questions[0].identity);
        // IDs rise in the order shown; unmoved questions keep theirs.
        const std::vector<BankSection> written = sectionsToWrite(again);
        // Verbs gets 1, 3 and 5 in display order, so the new question takes the freed id 1. In
        // Nouns, the unmoved "tree" keeps 3, and "to be" and "house", both moved, get ids above 3
        // that rise in order.
        QCOMPARE(written[0].questions[0].id, qint64(1));
        QCOMPARE(written[0].questions[1].id, qint64(3));
        QCOMPARE(written[0].questions[2].id, qint64(5));
        QCOMPARE(written[1].questions[0].id, qint64(3)); // "tree"
        QVERIFY(written[1].questions[1].id > 3 && written[1].questions[2].id > written[1].questions[1].id);
    }

    // Progress follows a save: a bank without metadata (known to progress by
    // its content, which the save changes) keeps its grades under the
    // identity it is written with, and a graded question edited and moved
    // to another section keeps its card, now listed in its new section.
    void progressFollowsSave()
    {
        const QString file = dir_.filePath(QStringLiteral("classic.mdb"));
        const QString progress = dir_.filePath(QStringLiteral("progress.sqlite"));
        // A classic bank: its four sections alone, no metadata, as old banks are.
        writeBank(file, kPassword,
            { section(QStringLiteral("ParlovaA"), QStringLiteral("A"), { QStringLiteral("one"), QStringLiteral("two") }),
                section(QStringLiteral("ParlovaB"), QStringLiteral("B"), { QStringLiteral("three") }),
                section(QStringLiteral("ParlovaC"), QStringLiteral("C"), {}),
                section(QStringLiteral("ParlovaD"), QStringLiteral("D"), {}) });
        {
            // Dropping the two metadata tables leaves only the sections, so the bank has no stored
            // identity. Progress then knows it by a content hash, which the "sha256:" check below
            // confirms.
            sqlite3 *db { nullptr };
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            QCOMPARE(keyBankConnection(db, kPassword), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DROP TABLE ParlovaBank; DROP TABLE ParlovaSections;", nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(db);
        }
        const EditedBank read = readEditedBank(file, kPassword);
        // The content-based key from before the save. Because the save changes the content, this
        // key will not match the saved file; keepProgressWithSavedBank has to carry the grades
        // over.
        const QString before = learning::bankIdentity(file);
        QVERIFY(before.startsWith(QLatin1String("sha256:")));
        const QString graded = read.sections[0].questions[1].identity; // "two"
        // Grades "two" as of three days earlier, so the card has a due time that can be compared
        // after the move.
        const qint64 when = QDateTime::currentMSecsSinceEpoch() - 3 * 86'400'000LL;
        fsrs::Card card;
        {
            const auto store = learning::ProgressStore::open(progress);
            card = store->grade(store->bankNumber(before), { QStringLiteral("ParlovaA"), graded }, fsrs::Rating::Good,
                when, fsrs::Scheduler());
        }

        BankEdits edits(read);
        edits.editQuestion(0, 1, QStringLiteral("two, corrected"), QStringLiteral("zwei"));
        edits.moveQuestionsToSection(0, { 1 }, 1);
        // The sections exactly as they will be written; keepProgressWithSavedBank uses them to
        // find each question's new section.
        const std::vector<BankSection> written = sectionsToWrite(edits.bank());
        writeEditedBank(edits.bank(), file, kPassword);
        const QString after = learning::bankIdentity(file, read.identity);
        // An empty string means no problem was reported.
        QCOMPARE(keepProgressWithSavedBank(progress, before, after, written), QString());

        const auto store = learning::ProgressStore::open(progress);
        // The old key no longer names a bank. The single card now lives under the new key with the
        // same identity and due time, listed under ParlovaB.
        QVERIFY(!store->findBank(before));
        const std::optional<qint64> bank = store->findBank(after);
        QVERIFY(bank);
        const std::vector<learning::StoredCard> cards = store->cards(*bank);
        QCOMPARE(cards.size(), std::size_t(1));
        QCOMPARE(cards[0].key.identity, graded);
        QCOMPARE(cards[0].key.section, QStringLiteral("ParlovaB"));
        QCOMPARE(cards[0].card.dueMs, card.dueMs);
        // The editor reading the saved bank finds it known under its new text.
        const EditedBank again = readEditedBank(file, kPassword, progress);
        const EditedQuestion &moved = again.sections[1].questions[1];
        QCOMPARE(moved.question, QStringLiteral("two, corrected"));
        QCOMPARE(moved.identity, graded);
        QVERIFY(moved.knowledge != Knowledge::Unseen);
    }

    // The file as another program reads it: the sqlcipher shell sees the
    // identities in ParlovaQuestions, one per question.
    void identitiesAsSqlcipherReadsThem()
    {
        // A missing tool fails the test rather than skipping it.
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        if (shell.isEmpty())
            QFAIL("The sqlcipher command-line tool is missing (Debian package sqlcipher).");
        const QString file = writeSample(QStringLiteral("shell.mdb"), false);
        const EditedBank read = readEditedBank(file, kPassword);
        // The sample has no listed identities. Saving it once through the editor writes the
        // derived ones into ParlovaQuestions.
        writeEditedBank(read, file, kPassword);
        QProcess p;
        p.start(shell, { file });
        // The key and cipher settings come before the query, or the shell cannot read the
        // encrypted pages.
        p.write(QStringLiteral(
            "PRAGMA key = '%1';\nPRAGMA cipher_compatibility = 3;\nPRAGMA cipher_page_size = 4096;\n"
            "SELECT TableName, ID, Identity FROM ParlovaQuestions ORDER BY TableName, ID;\n")
                    .arg(kPassword)
                    .toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        lines.removeIf([](const QString &l) { return l == QStringLiteral("ok"); });
        QStringList expected;
        // Follows the query's ORDER BY. "Nouns" sorts before "Verbs", and within a section the ids
        // rise in question order.
        for (const QString &table : { QStringLiteral("Nouns"), QStringLiteral("Verbs") })
            for (const EditedSection &s : read.sections)
                if (s.info.table == table)
                    for (const EditedQuestion &q : s.questions)
                        expected << QStringLiteral("%1|%2|%3").arg(table).arg(q.id).arg(q.identity);
        QCOMPARE(lines, expected);
    }

    // One row per kind of change; the index selects a case in the switch below.
    void undoAndRedoEveryChange_data()
    {
        QTest::addColumn<int>("change");
        const char *names[]
            = { "type text", "insert", "duplicate", "delete two", "move down", "move up", "move to section",
                  "add section", "delete section", "rename section", "languages", "move section" };
        for (int k = 0; k < int(std::size(names)); ++k)
            QTest::newRow(names[k]) << k;
    }
    void undoAndRedoEveryChange()
    {
        QFETCH(int, change);
        BankEdits edits(readEditedBank(writeSample(QStringLiteral("undo.mdb"), true), kPassword));
        const QStringList before = contents(edits.bank());
        switch (change) {
        // Two edits to the same question must merge into a single undo step, as the count check
        // below requires.
        case 0:
            edits.editQuestion(0, 1, QStringLiteral("t"), QStringLiteral("a"));
            edits.editQuestion(0, 1, QStringLiteral("to"), QStringLiteral("a"));
            break;
        case 1:
            edits.insertNewQuestion(0, 1);
            break;
        case 2:
            edits.duplicateQuestion(1, 0);
            break;
        case 3:
            // The indices are given out of order, so removing and restoring must not depend on
            // their order.
            edits.removeQuestions(0, { 2, 0 });
            break;
        case 4:
            edits.moveQuestion(0, 0, 1);
            break;
        case 5:
            edits.moveQuestion(0, 2, 0);
            break;
        case 6:
            edits.moveQuestionsToSection(0, { 2, 0 }, 1);
            break;
        case 7:
            // freeSectionTable supplies a table name the bank does not use yet.
            edits.addSection(
                { freeSectionTable(edits.bank()), QStringLiteral("Extra"), QStringLiteral("de") });
            break;
        case 8:
            edits.removeSection(0);
            break;
        case 9: {
            SectionInfo info = edits.bank().sections[1].info;
            info.title = QStringLiteral("Things");
            edits.setSectionInfo(1, info, QStringLiteral("Rename"));
            break;
        }
        case 10: {
            SectionInfo info = edits.bank().sections[0].info;
            // Splits "de/fr" into the question language and the answer language.
            QVERIFY(parseLanguagePair(QStringLiteral("de/fr"), &info.language, &info.answerLanguage));
            edits.setSectionInfo(0, info, QStringLiteral("Languages"));
            break;
        }
        case 11:
            edits.moveSection(1, 0);
            break;
        }
        const QStringList after = contents(edits.bank());
        QVERIFY(after != before);
        QVERIFY(edits.isModified());
        // Typing into one question is one step.
        QCOMPARE(edits.undoStack()->count(), 1);
        edits.undoStack()->undo();
        QCOMPARE(contents(edits.bank()), before);
        // Undoing back to the state as read also clears the modified flag; redo must reproduce the
        // changed contents exactly.
        QVERIFY(!edits.isModified());
        edits.undoStack()->redo();
        QCOMPARE(contents(edits.bank()), after);
    }

    // Several changes in a row, undone to the start and redone to the end.
    void undoAChainOfChanges()
    {
        BankEdits edits(readEditedBank(writeSample(QStringLiteral("chain.mdb"), true), kPassword));
        // states[k] holds the contents after k changes, with states[0] the bank as read.
        QList<QStringList> states { contents(edits.bank()) };
        edits.insertNewQuestion(0, 3);
        states << contents(edits.bank());
        edits.editQuestion(0, 3, QStringLiteral("four"), QStringLiteral("vier"));
        states << contents(edits.bank());
        edits.moveQuestionsToSection(0, { 3, 1 }, 1);
        states << contents(edits.bank());
        edits.removeQuestions(1, { 0, 3 });
        states << contents(edits.bank());
        edits.moveSection(0, 1);
        states << contents(edits.bank());
        edits.removeSection(1);
        states << contents(edits.bank());
        // Each state is checked before stepping back, so every intermediate state must return
        // exactly, not just the first one. The redo loop then walks forward through the same
        // states.
        for (qsizetype k = states.size() - 1; k > 0; --k) {
            QCOMPARE(contents(edits.bank()), states[k]);
            edits.undoStack()->undo();
        }
        QCOMPARE(contents(edits.bank()), states[0]);
        for (qsizetype k = 1; k < states.size(); ++k) {
            edits.undoStack()->redo();
            QCOMPARE(contents(edits.bank()), states[k]);
        }
    }

    void checksOnWhatIsTyped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        // The question and answer limit counts UTF-8 bytes. The title limit, kMaxTitle, counts
        // characters.
        const qsizetype limit = bank_limits::kFieldBytes;
        QTest::newRow("question empty")
            << "question" << QStringLiteral(" \n ") << QStringLiteral("The question is empty.");
        QTest::newRow("question at the limit") << "question" << QString(limit, u'q') << QString();
        // limit/2 copies of é take limit bytes in UTF-8, and the x makes one byte more, though the
        // string has only about half that many characters.
        QTest::newRow("question past the limit, in bytes")
            << "question" << QString(limit / 2, QChar(0x00e9)) + u'x'
            << QStringLiteral("The question is 65,537 bytes long; at most 65,536 fit.");
        QTest::newRow("answer empty is fine") << "answer" << QString() << QString();
        QTest::newRow("answer past the limit")
            << "answer" << QString(limit + 1, u'a')
            << QStringLiteral("The answer is 65,537 bytes long; at most 65,536 fit.");
        // titleProblem is asked about section 0 (Verbs). " nouns " clashes with section 1 after
        // trimming and ignoring case, while "Verbs" is its own title and is fine.
        QTest::newRow("title clash, other case")
            << "title" << QStringLiteral(" nouns ")
            << QStringLiteral("Another section is already called \"Nouns\".");
        QTest::newRow("title own") << "title" << QStringLiteral("Verbs") << QString();
        QTest::newRow("title empty") << "title" << QString() << QStringLiteral("The section title is empty.");
        QTest::newRow("title past the limit")
            << "title" << QString(bank_limits::kMaxTitle + 1, u't')
            << QStringLiteral("The section title is 201 characters long; at most 200 fit.");
        QTest::newRow("language pair") << "languages" << QStringLiteral("ru/en") << QString();
        QTest::newRow("language bad")
            << "languages" << QStringLiteral("russian!")
            << QStringLiteral("\"russian!\" is not a language such as \"en\", or two such as \"ru/en\".");
    }
    void checksOnWhatIsTyped()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        const EditedBank bank = readEditedBank(writeSample(QStringLiteral("checks.mdb"), false), kPassword);
        // kind picks which checker runs. Only the title checker needs the bank and a section
        // index.
        const QString found = kind == QStringLiteral("question") ? questionProblem(text)
            : kind == QStringLiteral("answer")                   ? answerProblem(text)
            : kind == QStringLiteral("title")                    ? titleProblem(bank, 0, text)
                                                                 : languagesProblem(text);
        QCOMPARE(found, problem);
    }

    // A bank that cannot be written is refused before a byte is written,
    // and says where.
    void unwritableQuestionNamed()
    {
        // Names the section by title and the question by a 1-based number: index 1 in section 1 is
        // "tree", reported as Nouns question 2.
        const QString file = writeSample(QStringLiteral("bad.mdb"), false);
        BankEdits edits(readEditedBank(file, kPassword));
        QCOMPARE(firstUnwritableQuestion(edits.bank()), QString());
        edits.editQuestion(1, 1, QString(), QStringLiteral("x"));
        QCOMPARE(firstUnwritableQuestion(edits.bank()),
            QStringLiteral("Section \"Nouns\", question 2: The question is empty."));
    }

    // A writer killed at any moment leaves the old bank or the new one,
    // whole, never a mixture or a damaged file.
    void killedSaveLeavesOneWholeBank()
    {
        const QString file = writeSample(QStringLiteral("killed.mdb"), false);
        // A fixed seed makes the sequence of wait times the same on every run.
        QRandomGenerator random(20261214);
        // Counts how many rounds ended on version 1, on version 2, or on the bank as it was before
        // the round.
        int seen[3] = { 0, 0, 0 };
        for (int round = 0; round < 24; ++round) {
            // What the bank holds before this writer starts: a kill before
            // its first rename leaves this.
            const QStringList before = fileContents(file);
            // Removes the marker left by the previous child, so the wait below is for this child's
            // marker.
            QFile::remove(file + QStringLiteral(".ready"));
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            // Runs this same binary in the --keep-saving mode that main recognizes; the child's
            // output goes to this process's console.
            child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--keep-saving"), file });
            QVERIFY(child.waitForStarted());
            // The wait ends once the marker appears or the child has stopped. The next check then
            // fails a child that died, instead of letting the wait run out.
            QTRY_VERIFY_WITH_TIMEOUT(
                QFile::exists(file + QStringLiteral(".ready")) || child.state() == QProcess::NotRunning,
                30000);
            QCOMPARE(child.state(), QProcess::Running);
            QStringList versions[2];
            for (int v = 0; v < 2; ++v) {
                QFile in(file + QStringLiteral(".v%1").arg(v));
                QVERIFY(in.open(QIODevice::ReadOnly));
                versions[v] = QString::fromUtf8(in.readAll()).split(u'\n');
            }
            // Waits between 10 and 1199 ms. SIGKILL cannot be caught, so the child gets no chance
            // to finish or tidy up its write.
            QTest::qWait(int(random.bounded(10, 1200)));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QStringList now;
            try {
                // Reading the killed bank must succeed. An AppError here means the file was left
                // damaged.
                now = fileContents(file);
            } catch (const AppError &e) {
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(e.description())));
            }
            // The versions are tested first. Once an earlier round has left a version, before may
            // equal it, and that round is then counted as the version.
            const int which = now == versions[0] ? 0 : now == versions[1] ? 1 : now == before ? 2 : -1;
            if (which < 0)
                QFAIL(qPrintable(
                    QStringLiteral("round %1: the bank is neither the old one nor a new one, whole")
                        .arg(round)));
            ++seen[which];
        }
        qInfo("kills left the first version %d times, the second %d times, the bank before %d times", seen[0],
            seen[1], seen[2]);
        // The writers were killed while they were writing, not only before.
        QVERIFY(seen[0] + seen[1] > 0);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--keep-saving") == 0) {
        QCoreApplication app(argc, argv);
        try {
            // keepSaving does not return normally, so this return only passes on an error; an
            // AppError is printed, and exit code 1 ends the child.
            return keepSaving(QString::fromLocal8Bit(argv[2]));
        } catch (const AppError &e) {
            qCritical("%s", qPrintable(e.description()));
            return 1;
        }
    }
    QApplication app(argc, argv);
    tst_edited_bank test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_edited_bank.moc"
