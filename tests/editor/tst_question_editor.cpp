// The question editor as a user meets it: it opens at the quiz's place,
// searches the whole bank as one types, edits with the window's undo, says
// what is wrong where it was typed, asks before deleting a section and before
// closing with changes, saves the bundled bank as the user's own, and the
// quiz window follows a save.

#include "app/application.h"
#include "bank/question_bank.h"
#include "decks/user_banks.h"
#include "editor/question_editor.h"
#include "learning/fsrs.h"
#include "bank/question_identity.h"
#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "platform/program_folder.h"
#include "quiz/quiz_window.h"
#include "support/fakes.h"
#include "support/quiz_folder.h"
#include "support/user_folders.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova;
using namespace parlova::editor;
using namespace parlova::testing;

namespace {

// Every bank in these tests is written with this password and reopened with it, by the editor and
// by QuestionBank::open.
const QString kPassword = QStringLiteral("editor pw");

// Verbs holds three questions and one language, and Nouns holds two questions and two languages,
// shown as "de/en". "der Bäum" at Nouns row 1 is the question that the accent-blind search, the
// progress key and the quiz all aim at.
std::vector<BankSection> sampleSections()
{
    BankSection verbs { QStringLiteral("Verbs"), {}, QStringLiteral("Verbs"), QStringLiteral("en") };
    verbs.questions = { { 1, QStringLiteral("to be"), QStringLiteral("sein") },
        { 2, QStringLiteral("to go"), QStringLiteral("gehen") },
        { 3, QStringLiteral("to see"), QStringLiteral("sehen") } };
    BankSection nouns { QStringLiteral("Nouns"), {}, QStringLiteral("Nouns"), QStringLiteral("de"),
        QStringLiteral("en") };
    nouns.questions = { { 1, QStringLiteral("das Haus"), QStringLiteral("house") },
        { 2, QStringLiteral("der Bäum"), QStringLiteral("tree") } };
    return { verbs, nouns };
}

// Builds a SHA-256 of the file's bytes. Tests compare it before and after to prove that a discard,
// a refused save, a cancelled save or a Save As left the file byte for byte as it was.
QByteArray fileHash(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Shows and activates the window so that focus checks and simulated keys such as Ctrl+S reach it.
// It then polls isReady() for up to 20 s and returns null on a timeout, so the caller's QVERIFY
// fails rather than running on a half-loaded editor.
QuestionEditor *waitForEditor(QuestionEditor *editor)
{
    editor->show();
    QApplication::setActiveWindow(editor);
    if (!QTest::qWaitFor([&] { return editor->isReady(); }, 20000))
        return nullptr;
    return editor;
}

} // namespace

// home_ holds the user folders for the whole run. dir_ holds one bank file per test function,
// rewritten before each test.
class tst_question_editor : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QTemporaryDir dir_;
    QString file_;

private slots:
    // QStandardPaths test mode keeps the progress store's default path away from the real user's
    // locations, and the user folders are then placed inside home_.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        useUserFoldersIn(home_);
    }

    void init()
    {
        // The file is named after the running test, for example "saveWritesAndTells.mdb". The
        // fixed UUID is the one that deleteSectionAsksWithCounts turns into the bank identity
        // "uuid:…" for its progress key.
        file_ = dir_.filePath(QStringLiteral("%1.mdb").arg(QTest::currentTestFunction()));
        writeBank(file_, kPassword, sampleSections(), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    }

    // Removing the progress file keeps grades made in one test out of the Known column of the
    // next.
    void cleanup() { QFile::remove(learning::ProgressStore::defaultPath()); }

    // Each test opens the editor with a request of bank file, password, section title and question
    // row. Here the lowercase "nouns" still lands on the "Nouns" section at row 1, so
    // currentQuestion() reads (1, 1): a section index and a row within it.
    void opensAtPlaceSearchesAndUndoes()
    {
        ScopedMessageLog messages;
        QPointer<QuestionEditor> editor
            = waitForEditor(new QuestionEditor({ file_, kPassword, QStringLiteral("nouns"), 1 }, {}));
        QVERIFY(editor);
        QCOMPARE(editor->currentQuestion(), std::make_pair(1, 1));
        QCOMPARE(editor->questionEdit->toPlainText(), QStringLiteral("der Bäum"));
        QCOMPARE(editor->titleBox->text(), QStringLiteral("Nouns"));
        QCOMPARE(editor->languagesBox->text(), QStringLiteral("de/en"));
        QCOMPARE(editor->questionTable->model()->rowCount(), 2);

        // The search runs over the whole bank as one types, accents and
        // case aside, and shows each hit's section.
        editor->searchBox->setFocus();
        // The search is case-blind, so "SE" matches questions in both sections. That is why the
        // section column is shown while a search is active.
        QTest::keyClicks(editor->searchBox, QStringLiteral("SE"));
        QCOMPARE(editor->questionTable->model()->rowCount(), 3); // "sein", "to see", "house"
        QVERIFY(!editor->questionTable->isColumnHidden(QuestionTable::SectionColumn));
        // Two backspaces empty the box. "baum" then finds "der Bäum" despite the umlaut, and the
        // single hit becomes the current question (1, 1).
        QTest::keyClick(editor->searchBox, Qt::Key_Backspace);
        QTest::keyClick(editor->searchBox, Qt::Key_Backspace);
        QTest::keyClicks(editor->searchBox, QStringLiteral("baum"));
        QCOMPARE(editor->questionTable->model()->rowCount(), 1);
        QCOMPARE(editor->currentQuestion(), std::make_pair(1, 1));
        editor->searchBox->clear();
        QVERIFY(editor->questionTable->isColumnHidden(QuestionTable::SectionColumn));

        // Typing edits the bank; Ctrl+Z in the editor undoes through the
        // window's stack, Ctrl+Shift+Z redoes.
        editor->questionEdit->setFocus();
        // The cursor goes to the end so the typed "e" appends, turning "der Bäum" into "der Bäume"
        // in the bank model at once.
        editor->questionEdit->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor->questionEdit, QStringLiteral("e"));
        QCOMPARE(editor->edits()->bank().sections[1].questions[1].question, QStringLiteral("der Bäume"));
        QVERIFY(editor->isWindowModified());
        // Ctrl+Z inside the text box reaches the window's undo stack, so both the model and the
        // visible text go back to "der Bäum".
        QTest::keyClick(editor->questionEdit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->edits()->bank().sections[1].questions[1].question, QStringLiteral("der Bäum"));
        QCOMPARE(editor->questionEdit->toPlainText(), QStringLiteral("der Bäum"));
        QTest::keyClick(editor->questionEdit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor->edits()->bank().sections[1].questions[1].question, QStringLiteral("der Bäume"));

        // A move is undone and shows where it took place.
        editor->moveQuestionUp();
        // Moving row 1 up puts "der Bäume" at row 0. Undoing it selects row 1 again and brings
        // "das Haus" back to row 0.
        QCOMPARE(editor->currentQuestion(), std::make_pair(1, 0));
        QCOMPARE(editor->edits()->bank().sections[1].questions[0].question, QStringLiteral("der Bäume"));
        editor->undoEntry->trigger();
        QCOMPARE(editor->currentQuestion(), std::make_pair(1, 1));
        QCOMPARE(editor->edits()->bank().sections[1].questions[0].question, QStringLiteral("das Haus"));

        // Closing with changes asks; Discard leaves the file as it was.
        const QByteArray before = fileHash(file_);
        // Choice index 1 answers the save prompt with Discard.
        messages.choices = { 1 };
        QVERIFY(editor->close());
        // Exactly one message appears, the save prompt, so Discard raises no further question.
        QCOMPARE(messages.messages.size(), std::size_t(1));
        QVERIFY(messages.messages[0].text.contains(QStringLiteral("Save the changes")));
        // After closing, the window is destroyed, which the QPointer shows by turning null.
        QTRY_VERIFY(!editor);
        QCOMPARE(fileHash(file_), before);
    }

    void problemsShowWhereTyped()
    {
        ScopedMessageLog messages;
        QPointer<QuestionEditor> editor
            = waitForEditor(new QuestionEditor({ file_, kPassword, QStringLiteral("Verbs"), 0 }, {}));
        QVERIFY(editor);
        // An emptied question says so under the question, and Save refuses.
        editor->questionEdit->setFocus();
        // Select all and Delete empty Verbs row 0, which held "to be".
        editor->questionEdit->selectAll();
        QTest::keyClick(editor->questionEdit, Qt::Key_Delete);
        QVERIFY(editor->questionProblem->isVisible());
        QCOMPARE(editor->questionProblem->text(), QStringLiteral("The question is empty."));
        // The same text is set as the accessible description, so assistive tools announce the
        // problem with the field.
        QCOMPARE(editor->questionEdit->accessibleDescription(), QStringLiteral("The question is empty."));
        const QByteArray before = fileHash(file_);
        // Save refuses at once without starting a write. Its message names the section and the
        // question counted from 1, so row 0 reads as "question 1".
        editor->save();
        QVERIFY(!editor->isSaving());
        QCOMPARE(messages.messages.size(), std::size_t(1));
        QVERIFY(messages.messages[0].text.contains(
            QStringLiteral("Section \"Verbs\", question 1: The question is empty.")));
        QCOMPARE(fileHash(file_), before);
        // Typing any text clears the problem label again.
        QTest::keyClicks(editor->questionEdit, QStringLiteral("to have"));
        QVERIFY(!editor->questionProblem->isVisible());

        // A title another section has is refused beside the title box.
        editor->titleBox->setFocus();
        editor->titleBox->selectAll();
        // "NOUNS" clashes with "Nouns" ignoring case. On Return the title is refused, the model
        // keeps "Verbs", and the message quotes the existing spelling.
        QTest::keyClicks(editor->titleBox, QStringLiteral("NOUNS"));
        QTest::keyClick(editor->titleBox, Qt::Key_Return);
        QVERIFY(editor->sectionProblem->isVisible());
        QCOMPARE(
            editor->sectionProblem->text(), QStringLiteral("Another section is already called \"Nouns\"."));
        QCOMPARE(editor->edits()->bank().sections[0].info.title, QStringLiteral("Verbs"));
        editor->titleBox->selectAll();
        QTest::keyClicks(editor->titleBox, QStringLiteral("Doing words"));
        // A unique title is committed on Return and the section list shows it followed by its
        // language in parentheses.
        QTest::keyClick(editor->titleBox, Qt::Key_Return);
        QVERIFY(!editor->sectionProblem->isVisible());
        QCOMPARE(editor->edits()->bank().sections[0].info.title, QStringLiteral("Doing words"));
        QCOMPARE(editor->sectionList->item(0)->text(), QStringLiteral("Doing words (en)"));
        // Choice 1 discards the unsaved title change on close.
        messages.choices = { 1 };
        editor->close();
    }

    // Deleting a section tells how many questions go and how many of them
    // the learner has progress on; Cancel keeps it, Delete can be undone.
    void deleteSectionAsksWithCounts()
    {
        {
            // One graded question of "Nouns", keyed as progress keys it.
            const std::unique_ptr<learning::ProgressStore> store
                = learning::ProgressStore::open(learning::ProgressStore::defaultPath());
            // The bank number is looked up by the identity string "uuid:" plus the UUID that
            // init() wrote into the file.
            const qint64 bank
                = store->bankNumber(QStringLiteral("uuid:0f8fad5b-d9cb-469f-a165-70867728950e"));
            // The key holds the table "Nouns" and an identity derived from the bank identity, the
            // table, question ID 2 and the hash of "der Bäum" with "tree". It has to match what
            // the editor computes for that row, or the row would not show progress.
            const learning::QuestionKey key { QStringLiteral("Nouns"),
                derivedQuestionIdentity(QStringLiteral("uuid:0f8fad5b-d9cb-469f-a165-70867728950e"),
                    QStringLiteral("Nouns"), 2,
                    learning::questionTextHash(QStringLiteral("der Bäum"), QStringLiteral("tree"))) };
            // One Good grade is enough to make the row read "learning". The store closes at the
            // end of this block, before the editor opens the same file.
            store->grade(bank, key, parlova::fsrs::Rating::Good, QDateTime::currentMSecsSinceEpoch(),
                parlova::fsrs::Scheduler());
        }
        ScopedMessageLog messages;
        QPointer<QuestionEditor> editor
            = waitForEditor(new QuestionEditor({ file_, kPassword, QStringLiteral("Nouns"), 0 }, {}));
        QVERIFY(editor);
        const QAbstractItemModel *table = editor->questionTable->model();
        QCOMPARE(table->index(0, QuestionTable::KnownColumn).data().toString(), QStringLiteral("not yet"));
        QCOMPARE(table->index(1, QuestionTable::KnownColumn).data().toString(), QStringLiteral("learning"));

        // Choice 1 cancels the deletion. The prompt counts the section's 2 questions and the 1
        // with a grade, and both sections stay.
        messages.choices = { 1 };
        editor->deleteSectionButton->click();
        QVERIFY2(messages.messages.back().text.startsWith(QStringLiteral(
                     "Delete the section \"Nouns\"?\nIt holds 2 questions, 1 of them with progress.")),
            qPrintable(messages.messages.back().text));
        QCOMPARE(editor->edits()->bank().sections.size(), std::size_t(2));
        // Choice 0 confirms, leaving one section. The delete button then disables itself, so a
        // bank can never lose its last section.
        messages.choices = { 0 };
        editor->deleteSectionButton->click();
        QCOMPARE(editor->edits()->bank().sections.size(), std::size_t(1));
        QVERIFY(!editor->deleteSectionButton->isEnabled()); // the last section stays
        // Undo restores the section and selects it again, so the current section reads 1.
        editor->undoEntry->trigger();
        QCOMPARE(editor->edits()->bank().sections.size(), std::size_t(2));
        QCOMPARE(editor->sectionList->count(), 2);
        QCOMPARE(editor->currentSection(), 1);
        messages.choices = { 1 };
        editor->close();
    }

    // Save writes the bank off the window thread, keeps it clean, and a
    // close after it asks nothing.
    void saveWritesAndTells()
    {
        ScopedMessageLog messages;
        QString told;
        // The second constructor argument is called after a successful save with the saved file
        // and a lookup. The lookup gives the new row of a question from section, ID and identity,
        // and returns -1 for a question that no longer exists.
        QPointer<QuestionEditor> editor
            = waitForEditor(new QuestionEditor({ file_, kPassword, QStringLiteral("Verbs"), 2 },
                [&](const QString &file, const RowAfterSave &rowAfter) {
                    told = file;
                    // "to see" (ID 3, listed by no identity) now stands first.
                    QCOMPARE(rowAfter(QStringLiteral("Verbs"), QStringLiteral("3"), QString()), 0);
                    QCOMPARE(rowAfter(QStringLiteral("Verbs"), QStringLiteral("1"), QString()), -1);
                }));
        QVERIFY(editor);
        // In Verbs, moving row 2 to row 0 gives "to see", "to be", "to go". Removing row 1 drops
        // "to be", leaving "to see", "to go", the two rows that are checked after reopening.
        editor->edits()->moveQuestion(0, 2, 0);
        editor->edits()->removeQuestions(0, { 1 }); // "to be"
        // A new section starts as "New Section" with focus in its title box. addQuestion then
        // gives it one row for "neu".
        editor->addSection();
        QCOMPARE(editor->titleBox->text(), QStringLiteral("New Section"));
        QVERIFY(editor->titleBox->hasFocus());
        editor->addQuestion();
        QTest::keyClicks(editor->questionEdit, QStringLiteral("neu"));
        // saveEnded carries success as its first argument. The spy has to wait because the write
        // runs off the window thread.
        QSignalSpy ended(editor.data(), &QuestionEditor::saveEnded);
        // Ctrl+S pressed on the window starts the save, the same as the Save button.
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(ended.wait(20000));
        QCOMPARE(ended.first().first().toBool(), true);
        QCOMPARE(told, file_);
        QVERIFY(!editor->edits()->isModified());
        // Reopening the file from disk proves that the write happened. The new section is read
        // through its own table name, not its title.
        const std::unique_ptr<QuestionBank> bank = QuestionBank::open(file_, kPassword);
        QCOMPARE(bank->info().sections.size(), std::size_t(3));
        QCOMPARE(bank->info().sections[2].title, QStringLiteral("New Section"));
        QCOMPARE(bank->readSection(bank->info().sections[2].table).front().question, QStringLiteral("neu"));
        const std::vector<QuestionRecord> verbs = bank->readSection(QStringLiteral("Verbs"));
        QCOMPARE(verbs.size(), std::size_t(2));
        QCOMPARE(verbs[0].question, QStringLiteral("to see"));
        // After a successful save the edits are clean, so close returns true and asks nothing.
        QVERIFY(editor->close());
        QTRY_VERIFY(!editor);
        QCOMPARE(messages.messages.size(), std::size_t(0));
    }

    // Cancel in the save's progress window stops the writer: the bank on
    // the disk stays as it was and the edits stay unsaved.
    void cancelledSaveLeavesTheBank()
    {
        // 40000 questions with 100 extra characters each make a bank large enough that the write
        // is still running when Cancel is clicked.
        BankSection big { QStringLiteral("Big"), {}, QStringLiteral("Big"), QStringLiteral("en") };
        for (int k = 1; k <= 40000; ++k)
            big.questions.push_back({ k, QStringLiteral("question %1 %2").arg(k).arg(QString(100, u'q')),
                QStringLiteral("answer") });
        // This call replaces the two-section bank from init() with the single "Big" section.
        writeBank(file_, kPassword, { big });
        const QByteArray before = fileHash(file_);
        ScopedMessageLog messages;
        QPointer<QuestionEditor> editor
            = waitForEditor(new QuestionEditor({ file_, kPassword, QStringLiteral("Big"), 0 }, {}));
        QVERIFY(editor);
        // One removal marks the edits as modified, so save() really starts a write.
        editor->edits()->removeQuestions(0, { 0 });
        QSignalSpy ended(editor.data(), &QuestionEditor::saveEnded);
        editor->save();
        // While writing, the central widget is disabled and close() is refused, so the bank cannot
        // change or vanish mid-write.
        QVERIFY(editor->isSaving());
        QVERIFY(!editor->centralWidget()->isEnabled());
        QVERIFY(!editor->close()); // not while it writes
        QVERIFY(editor->saveProgress());
        // The progress dialog's Cancel is found by its object name.
        editor->saveProgress()->findChild<QPushButton *>(QStringLiteral("cancelSaveButton"))->click();
        QVERIFY(ended.wait(30000));
        QCOMPARE(ended.first().first().toBool(), false);
        QCOMPARE(fileHash(file_), before);
        QVERIFY(editor->edits()->isModified());
        QVERIFY(editor->centralWidget()->isEnabled());
        QCOMPARE(messages.messages.size(), std::size_t(0)); // a cancel is no failure
        // Exactly one file in dir_ still carries this test's name, so the cancelled writer left
        // nothing else behind beside the bank.
        const QStringList left = QDir(dir_.path()).entryList(QDir::Files);
        QVERIFY2(left.filter(QStringLiteral("cancelledSaveLeavesTheBank")).size() == 1,
            qPrintable(left.join(u' ')));
        messages.choices = { 1 };
        editor->close();
    }

    // The bundled bank is never written: Save offers Save As into the
    // user's folder, and the quiz window goes on with the copy, at the
    // question it showed.
    void quizFollowsSaveOfBundledBank()
    {
        // The quiz folder supplies a bundled bank path and a message log. The hash taken of that
        // file shows it is never rewritten.
        QuizFolder folder(kPassword);
        QVERIFY(folder.ok());
        writeBank(folder.bankPath(), kPassword, sampleSections(),
            QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        const QByteArray bundled = fileHash(folder.bankPath());
        registerWindows();
        folder.dialog.choose(folder.character);
        QPointer<QuizWindow> quiz = new QuizWindow;
        quiz->runLoadSequence();
        quiz->show();
        // The quiz opens section 1, Nouns, and moves on until it shows "der Bäum".
        quiz->openSectionFromMenu(1);
        quiz->goToNextQuestion();
        QCOMPARE(quiz->questionText->toPlainText(), QStringLiteral("der Bäum"));

        QVERIFY(quiz->editQuestionsEntry->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_E));
        quiz->editQuestionsEntry->trigger();
        // The quiz reports its open row as 1, and the editor it starts opens at the same place,
        // (1, 1).
        QCOMPARE(quiz->openQuestionRow(), 1);
        // The quiz creates the editor itself, so the test finds it among the top-level windows.
        QuestionEditor *editor = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<QuestionEditor *>(w))
                editor = e;
        QVERIFY(editor);
        QPointer<QuestionEditor> guard(editor);
        QVERIFY(waitForEditor(editor));
        QCOMPARE(editor->currentQuestion(), std::make_pair(1, 1));
        // Two new questions before the one the quiz shows.
        editor->insertQuestion();
        QTest::keyClicks(editor->questionEdit, QStringLiteral("die Katze"));
        editor->insertQuestion();
        QTest::keyClicks(editor->questionEdit, QStringLiteral("der Hund"));

        folder.messages.choices = { 0 }; // "Save As..."
        QSignalSpy ended(editor, &QuestionEditor::saveEnded);
        editor->saveButton->click();
        QVERIFY(ended.wait(20000));
        QVERIFY(ended.first().first().toBool());
        // Saving the bundled bank goes to a copy, so the bundled file's hash is unchanged and the
        // message says so.
        QCOMPARE(fileHash(folder.bankPath()), bundled);
        QVERIFY(folder.messages.messages.back().text.contains(QStringLiteral("never changed")));
        const QString copy = editor->bankFile();
        // The copy lives in the user bank folder. From now on both the quiz and startBank() use
        // the copy in place of the bundled path.
        QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(decks::userBankFolder()).absoluteFilePath());
        QCOMPARE(quiz->questions.bankFile, copy);
        QCOMPARE(decks::startBank(folder.bankPath()), copy);
        QCOMPARE(quiz->questionText->toPlainText(), QStringLiteral("der Bäum"));
        // The quiz still shows "der Bäum", now at row 3: its row 1 plus the 2 rows inserted before
        // it.
        QCOMPARE(quiz->questions.position(), 3);

        // A second save (the copy now) follows by the identities it lists.
        editor->edits()->removeQuestions(1, { 0 });
        ended.clear();
        editor->save();
        QVERIFY(ended.wait(20000));
        QCOMPARE(quiz->questionText->toPlainText(), QStringLiteral("der Bäum"));
        QCOMPARE(quiz->questions.position(), 2);
        // The quiz window going (Exit) closes the editor, saved as it is.
        const std::size_t shown = folder.messages.messages.size();
        // Deleting the quiz window takes the editor with it. It is saved and so not modified,
        // which is why no new message appears.
        delete quiz;
        QTRY_VERIFY(!guard);
        QCOMPARE(folder.messages.messages.size(), shown);
    }
};

QTEST_MAIN(tst_question_editor)
#include "tst_question_editor.moc"
