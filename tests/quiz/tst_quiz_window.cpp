// The quiz window driven as a user drives it: clicks on its buttons and
// pictures, picks from the go-to list, timer ticks, scripted answers of the
// file dialog. What the character is asked to do is recorded in order.

#include "bank/question_bank.h"
#include "character/character_control.h"
#include "platform/errors.h"
#include "platform/program_folder.h"
#include "platform/user_settings.h"
#include "platform/window_registry.h"
#include "quiz/move_on.h"
#include "quiz/picture_button.h"
#include "quiz/quiz_window.h"
#include "support/fake_speech.h"
#include "support/fakes.h"
#include "support/quiz_folder.h"
#include "support/test_character.h"

#include "character/acs/acs_writer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <filesystem>

using namespace parlova;
using namespace parlova::testing;

namespace {

// Passed to both the quiz folder and writeBank, so the bank is written with the same password the
// window later opens it with. storeThatCannotOpen checks that an error message never contains it.
const QString kPassword = QStringLiteral("test-password");
// The first text the character speaks after a load with a character. navigation and
// stopSpeakingWhenMovingOn expect the agent's full spoken list to begin with it.
const QString kWelcome = QStringLiteral("Welcome to the Parlova, Please select a Section to start.");
// Spoken in place of "question 1" when an auto-next tick moves on from question 40. Next on
// question 40 does not produce it; it repeats question 40 instead.
const QString kWrap = QStringLiteral(
    "Well done, you have completed quiz in this section, I will now start back at question 1");

// Builds a section named table whose questions are numbered from 1 to count. Each text is prefix
// plus "question k" or "answer k". For example, section("ParlovaB", "B ", 3) gives "B question 1"
// to "B question 3", each paired with "B answer k". The navigation test relies on an answer being
// its question with the word "question" replaced by "answer".
BankSection section(const QString &table, const QString &prefix, int count)
{
    BankSection s { table, {} };
    // Numbering starts at 1, so record numbers match the go-to list entries "1", "2" and so on. A
    // count of 0 leaves the section without questions.
    for (int k = 1; k <= count; ++k)
        s.questions.push_back({ k, prefix + QStringLiteral("question ") + QString::number(k),
            prefix + QStringLiteral("answer ") + QString::number(k) });
    return s;
}

// Turns a character request into one string, so shows, hides and spoken texts can be compared as a
// single ordered list. Load, Show and Hide become bracketed markers, and a Speak request yields
// its own text.
QString request(const AgentRequestInfo &info)
{
    switch (info.kind) {
    case AgentRequestInfo::Kind::Load:
        return QStringLiteral("<Load>");
    case AgentRequestInfo::Kind::Show:
        return QStringLiteral("<Show>");
    case AgentRequestInfo::Kind::Hide:
        return QStringLiteral("<Hide>");
    case AgentRequestInfo::Kind::Speak:
        // Speak leaves the switch instead of returning here, so it reaches the text return below.
        break;
    }
    return info.text;
}

// Records the order in which windows receive their close event.
class CloseLog : public QObject {
public:
    // Object names appended in the order the close events arrive. exitClosesEveryWindow compares
    // this list with the expected closing order.
    QStringList order;
    void watch(QWidget *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            order << watched->objectName();
        // Returning false passes the close event on, so a watched window still closes exactly as
        // an unwatched one would.
        return false;
    }
};

} // namespace

// Each private slot runs between init and cleanup. init gives it a fresh quiz folder with a
// three-section bank. requests_ collects what the window asks of its character, and cleanup closes
// and deletes every window before the folder goes.
class tst_quiz_window : public QObject {
    Q_OBJECT

    std::unique_ptr<QuizFolder> folder_;
    // A guarded pointer, so it reads null once the window has been deleted elsewhere;
    // exitClosesEveryWindow checks exactly that. Deleting its data() when already null does
    // nothing.
    QPointer<QuizWindow> window_;
    // Every characterRequest the window emits, passed through request() and kept in emission
    // order. Tests clear it just before the steps whose requests they check.
    QStringList requests_;

    // A quiz window loaded as the terms window loads it, with the given
    // dialog answer already scripted.
    QuizWindow *startQuiz()
    {
        // The signal is connected before runLoadSequence, so the "<Show>" and welcome requests
        // made during loading are recorded. The dialog answer must already be scripted on
        // folder_->dialog, because loading asks for a character file; loadWithCharacter checks
        // that it asks exactly once.
        window_ = new QuizWindow;
        connect(window_, &QuizWindow::characterRequest, this,
            [this](const AgentRequestInfo &info) { requests_ << request(info); });
        window_->runLoadSequence();
        // The window is shown so that isVisible on its children reflects the window's own show and
        // hide choices. Under a hidden top-level window, every child would report itself hidden.
        window_->show();
        return window_;
    }

    // Fails, naming the control, when the control is hidden, so a step never relies on a control a
    // user could not reach. The press lands 4 pixels from the left edge at mid-height.
    void click(QWidget *control)
    {
        // A failed QVERIFY2 returns only from this helper. Callers such as navigation therefore
        // check QTest::currentTestFailed after each step.
        QVERIFY2(control->isVisible(), qPrintable(control->objectName() + QStringLiteral(" is hidden")));
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(4, control->height() / 2));
    }

    // Picks number n from the go-to list as a user does: the list opens, the
    // item is chosen with the keyboard.
    void pick(int n)
    {
        // Row n-1 holds the number n, because the list's first entry is "1".
        QComboBox *combo = window_->goToList;
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        view->setCurrentIndex(view->model()->index(n - 1, 0));
        // Return on the open popup's view is what commits the choice.
        // typedNumberAndEnterMovesNothing shows that Return in the line edit does not.
        QTest::keyClick(view, Qt::Key_Return);
    }

    // Maps one step name to one user action. "A", "B" and "D" pick section buttons 0, 1 and 3.
    // "tick" calls onAutoNextTimeout directly instead of waiting 30 seconds. "goto:n" picks n from
    // the list. Any other name fails the test.
    void step(const QString &what)
    {
        QuizWindow &w = *window_;
        if (what == QLatin1String("A"))
            click(w.sectionButtons[0]);
        else if (what == QLatin1String("B"))
            click(w.sectionButtons[1]);
        else if (what == QLatin1String("D"))
            click(w.sectionButtons[3]);
        else if (what == QLatin1String("prev"))
            click(w.previousButton);
        else if (what == QLatin1String("next"))
            click(w.nextButton);
        else if (what == QLatin1String("answer"))
            click(w.answerButton);
        else if (what == QLatin1String("showAnswers"))
            click(w.showAnswersBox);
        else if (what == QLatin1String("tick"))
            w.onAutoNextTimeout();
        else if (what.startsWith(QLatin1String("goto:")))
            pick(what.mid(5).toInt());
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + what));
    }

private slots:
    // Qt's test mode moves the standard locations into test folders, so the settings this suite
    // writes stay out of the real user's files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // A new folder for every test, checked as usable before the bank is written into it.
        folder_ = std::make_unique<QuizFolder>(kPassword);
        QVERIFY(folder_->ok());
        // A and D have 40 questions each, so they exercise the wrap after question 40. B has only
        // 3, so its last record comes before 40. A's prefix is empty, which makes its texts read
        // "question k".
        writeBank(folder_->bankPath(), kPassword,
            { section(QStringLiteral("ParlovaA"), QString(), 40),
                section(QStringLiteral("ParlovaB"), QStringLiteral("B "), 3),
                section(QStringLiteral("ParlovaD"), QStringLiteral("D "), 40) });
        // The stop-speaking setting is removed because stopSpeakingEntryIsRemembered saves it.
        // Left in place, it would make the next test's window start with the entry ticked.
        requests_.clear();
        userSettings()->remove(kStopSpeakingOnMoveKey);
    }

    // Returns a new settings object over the INI file at userSettingsPath each time, so a test
    // reads back what the window wrote to that file.
    static std::unique_ptr<QSettings> userSettings()
    {
        return std::make_unique<QSettings>(userSettingsPath(), QSettings::IniFormat);
    }

    // Registry windows are closed first, then the quiz window is deleted, and then pending
    // deferred deletions are run. The folder is removed last, after every window made in the test
    // is gone.
    void cleanup()
    {
        WindowRegistry::instance().closeAll();
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folder_.reset();
    }

    // Checks what loading asks of the file dialog and the window's state just after a successful
    // load.
    void loadWithCharacter()
    {
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();

        // The load sequence asks the dialog once, starting in the msagent/chars folder with the
        // character-file filter.
        QCOMPARE(folder_->dialog.requests.size(), size_t(1));
        const FileDialogRequest &asked = folder_->dialog.requests.front();
        QCOMPARE(asked.initDir, folder_->dir.path() + QStringLiteral("/msagent/chars"));
        QCOMPARE(asked.qtFilter, QStringLiteral("Microsoft Agent Characters (*.acs)"));
        QCOMPARE(asked.filterIndex, 1);
        QCOMPARE(asked.flags, 4);

        QVERIFY(w->character());
        QCOMPARE(w->windowTitle(), w->character()->name() + " - Microsoft Character Animation Previewer");
        QCOMPARE(w->character()->languageId(), 1033);
        // No load request is recorded; the show comes first and the welcome second.
        QCOMPARE(requests_, QStringList({ "<Show>", kWelcome }));
        QVERIFY(folder_->messages.messages.empty());

        // Waiting for a section: banner, options and list; the question
        // controls hidden; the cursor already on question 1 of Section A.
        QVERIFY(w->titleBox->isVisible());
        QVERIFY(w->optionsFrame->isVisible());
        QVERIFY(w->goToList->isVisible());
        // Until a section is chosen, every question control listed here must stay hidden.
        for (QWidget *hidden :
            std::initializer_list<QWidget *> { w->questionText, w->answerText, w->questionNumber,
                w->questionLabel, w->sectionBox, w->previousButton, w->answerButton, w->nextButton })
            QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
        QVERIFY(w->exitButton->isVisible());
        // The list already holds 1 to 40 before any section is chosen, yet its current text is
        // empty.
        QCOMPARE(w->goToList->count(), 40);
        QCOMPARE(w->goToList->itemText(0), QStringLiteral("1"));
        QCOMPARE(w->goToList->itemText(39), QStringLiteral("40"));
        QCOMPARE(w->goToList->currentText(), QString());
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("question 1"));
        QVERIFY(w->showCharacterOption->isChecked());
        QVERIFY(!w->showAnswersBox->isChecked() && !w->autoNextBox->isChecked());
        QVERIFY(!w->autoNextTimer->isActive());
    }

    // steps run in order after loading. spoken is the exact request list they cause. number is the
    // final question number. The two flags give the final visibility of the question and answer
    // boxes.
    void navigation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("questionShown");
        QTest::addColumn<bool>("answerShown");

        const QString sA = QStringLiteral("Section (A)");
        auto q = [](int k) { return QStringLiteral("question ") + QString::number(k); };
        auto a = [](int k) { return QStringLiteral("answer ") + QString::number(k); };
        auto bq = [](int k) { return QStringLiteral("B question ") + QString::number(k); };

        // Previous on record 1 stays there but still speaks question 1 a second time.
        QTest::newRow("previous on the first question")
            << QStringList { "A", "prev" } << QStringList { sA, q(1), q(1) } << "1" << true << false;
        QTest::newRow("next and previous")
            << QStringList { "A", "next", "next", "prev" } << QStringList { sA, q(1), q(2), q(3), q(2) }
            << "2" << true << false;
        // Next on record 40 repeats question 40 and does not wrap; only the auto-next tick wraps.
        QTest::newRow("next on the last record")
            << QStringList { "A", "goto:40", "next" } << QStringList { sA, q(1), q(40), q(40) } << "40"
            << true << false;
        QTest::newRow("tick moves on")
            << QStringList { "A", "tick" } << QStringList { sA, q(1), q(2) } << "2" << true << false;
        // A tick on record 40 goes back to record 1 and speaks kWrap instead of "question 1".
        QTest::newRow("wrap after 40") << QStringList { "A", "goto:40", "tick" }
                                       << QStringList { sA, q(1), q(40), kWrap } << "1" << true << false;
        // Ticking Show Answers at once speaks the current answer, a(1). After the wrap, the answer
        // of the new record 1 follows kWrap.
        QTest::newRow("wrap with Show Answers")
            << QStringList { "A", "showAnswers", "goto:40", "tick" }
            << QStringList { sA, q(1), a(1), q(40), kWrap, a(1) } << "1" << true << true;
        // B has three records, so each tick on record 3 repeats its question; there is no wrap and
        // no kWrap.
        QTest::newRow("last record not 40")
            << QStringList { "B", "goto:3", "tick", "tick" }
            << QStringList { "Section (B)", bq(1), bq(3), bq(3), bq(3) } << "3" << true << false;
        // The list still holds 40 numbers while B is open. Picking 40 lands on record 3, the last
        // record B has.
        QTest::newRow("go to beyond the end")
            << QStringList { "B", "goto:40" } << QStringList { "Section (B)", bq(1), bq(3) } << "3" << true
            << false;
        QTest::newRow("show answer then next")
            << QStringList { "A", "answer", "next" } << QStringList { sA, q(1), a(1), q(2) } << "2" << true
            << false;
        QTest::newRow("next with Show Answers")
            << QStringList { "A", "showAnswers", "next" } << QStringList { sA, q(1), a(1), q(2), a(2) } << "2"
            << true << true;
        // A go-to move keeps the answer box visible but speaks only the new question, q(5).
        QTest::newRow("go to keeps a shown answer unspoken")
            << QStringList { "A", "answer", "goto:5" } << QStringList { sA, q(1), a(1), q(5) } << "5" << true
            << true;
        // Before a section is chosen, Show Answers speaks the answer of the record under the
        // cursor. Opening A afterwards speaks the section and q(1) but not a(1).
        QTest::newRow("Section A with Show Answers ticked")
            << QStringList { "showAnswers", "A" } << QStringList { a(1), sA, q(1) } << "1" << true << true;
        // Clearing Show Answers speaks nothing and hides the answer box again.
        QTest::newRow("Show Answers cleared") << QStringList { "A", "showAnswers", "showAnswers" }
                                              << QStringList { sA, q(1), a(1) } << "1" << true << false;
        // Choosing the same section again returns to record 1 and speaks the section name again.
        QTest::newRow("Section A again starts over")
            << QStringList { "A", "goto:7", "A" } << QStringList { sA, q(1), q(7), sA, q(1) } << "1" << true
            << false;
        QTest::newRow("Section D") << QStringList { "D" } << QStringList { "Section (D)", "D question 1" }
                                   << "1" << true << false;
        // Moves work before a section is chosen, even with the question box hidden. The tick from
        // 5 goes to 6 and, with Show Answers ticked, also speaks a(6).
        QTest::newRow("before a section is chosen")
            << QStringList { "goto:5", "showAnswers", "tick" } << QStringList { q(5), a(5), q(6), a(6) }
            << "6" << false << true;
    }
    // Runs the row's steps, stopping at the first failed step. It then compares the recorded
    // requests and plays the agent's queue to the end to compare what was actually said.
    void navigation()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, spoken);
        QFETCH(QString, number);
        QFETCH(bool, questionShown);
        QFETCH(bool, answerShown);

        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        requests_.clear();
        for (const QString &s : steps) {
            step(s);
            if (QTest::currentTestFailed())
                return;
        }
        // The recorded requests are checked first; then runUntilDone plays out the queue, so the
        // spoken list can be checked as well, welcome first.
        QCOMPARE(requests_, spoken);
        // The character says it all, in that order.
        QVERIFY(folder_->agent.runUntilDone(w->character()));
        QCOMPARE(folder_->agent.spoken(), QStringList { kWelcome } + spoken);
        QCOMPARE(w->questionNumber->text(), number);
        QCOMPARE(w->questionText->isVisible(), questionShown);
        QCOMPARE(w->answerText->isVisible(), answerShown);
        // The answer box follows the question even while hidden. Replacing the word maps "B
        // question 3" to "B answer 3", matching how section() builds its texts.
        QCOMPARE(w->answerText->toPlainText(), w->questionText->toPlainText().replace("question", "answer"));
        QVERIFY(folder_->messages.messages.empty());
        // Every command but Go to clears the go-to box; Go to leaves its pick there.
        const QString lastStep = steps.last();
        // A last step of "goto:5" expects "5" to remain in the box; any other last step expects it
        // empty.
        QCOMPARE(w->goToList->currentText(), lastStep.startsWith("goto:") ? lastStep.mid(5) : QString());
        if (questionShown) {
            QVERIFY(w->questionLabel->isVisible() && w->sectionBox->isVisible()
                && w->previousButton->isVisible());
            // The filter keeps only section steps, and the last one names the section on show. For
            // example, {"A", "goto:7", "A"} gives "Section A". Every row with the question shown
            // contains at least one section step.
            QCOMPARE(w->sectionBox->text(),
                QStringLiteral("Section ") + steps.filter(QRegularExpression("^[ABD]$")).last());
        }
    }

    // With "Stop speaking when I move on" ticked, a move stops what is being
    // said and what waits; quick moves are not all read out in turn. Each
    // step is followed by 100 ms, so that the text spoken last has begun.
    void stopSpeakingWhenMovingOn_data()
    {
        // spoken here is the agent's whole output, including the welcome, not the request list.
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("spoken");
        const QString sA = QStringLiteral("Section (A)");
        QTest::newRow("off: every question in turn")
            << false << QStringList { "A", "next", "next" }
            << QStringList { kWelcome, sA, "question 1", "question 2", "question 3" };
        // Question 1 is missing because it was still waiting behind "Section (A)" when Next came.
        // Questions 2 and 3 survive because the steps stop and the queue is then played to the
        // end.
        QTest::newRow("Next") << true << QStringList { "A", "next", "next" }
                              << QStringList { kWelcome, sA, "question 2", "question 3" };
        QTest::newRow("Previous") << true << QStringList { "A", "next", "prev" }
                                  << QStringList { kWelcome, sA, "question 2", "question 1" };
        QTest::newRow("go-to list") << true << QStringList { "A", "goto:9" }
                                    << QStringList { kWelcome, sA, "question 9" };
        QTest::newRow("auto next") << true << QStringList { "A", "tick", "tick" }
                                   << QStringList { kWelcome, sA, "question 2", "question 3" };
        // Choosing a section counts as a move: question 1 of A is dropped, and B's name and first
        // question are spoken.
        QTest::newRow("a Section") << true << QStringList { "A", "B" }
                                   << QStringList { kWelcome, sA, "Section (B)", "B question 1" };
        // The answer is no move: it waits for the question.
        QTest::newRow("answer") << true << QStringList { "A", "answer" }
                                << QStringList { kWelcome, sA, "question 1", "answer 1" };
        // Next drops question 1 and the answer 1 that Show Answers had queued. The new answer is
        // then spoken after question 2.
        QTest::newRow("Show Answers speaks the answer after its question")
            << true << QStringList { "A", "showAnswers", "next" }
            << QStringList { kWelcome, sA, "question 2", "answer 2" };
    }

    void stopSpeakingWhenMovingOn()
    {
        QFETCH(bool, on);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, spoken);
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        // Starts unticked because init removed the saved setting; trigger toggles it on.
        QVERIFY(!w->stopSpeakingEntry->isChecked());
        if (on)
            w->stopSpeakingEntry->trigger();
        // The steps begin only after 400 ms of agent time, so the welcome is already under way and
        // stays in the spoken list.
        folder_->agent.advance(400); // shown, the welcome begun
        for (const QString &s : steps) {
            step(s);
            if (QTest::currentTestFailed())
                return;
            folder_->agent.advance(100);
        }
        QVERIFY(folder_->agent.runUntilDone(w->character()));
        // The list comes from the fake agent after the whole queue has been played out.
        QCOMPARE(folder_->agent.spoken(), spoken);
    }

    void stopSpeakingEntryIsRemembered()
    {
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        QStringList menus;
        for (QAction *a : w->menuBar()->actions())
            menus << a->text();
        // Only the top-level menu titles are compared, in menu-bar order.
        QCOMPARE(menus, (QStringList { "File", "Section", "Study", "Options", "Help" }));
        QCOMPARE(w->stopSpeakingEntry->text(), QStringLiteral("Stop speaking when I move on"));
        QVERIFY(w->stopSpeakingEntry->isCheckable());
        QVERIFY(!w->stopSpeakingEntry->isChecked());
        w->stopSpeakingEntry->trigger();
        // Triggering the entry writes the setting straight away, as a fresh read of the settings
        // file shows.
        QCOMPARE(userSettings()->value(kStopSpeakingOnMoveKey).toBool(), true);
        // The path is printed on failure so a wrong settings location shows in the log.
        QVERIFY2(userSettings()->fileName().contains(QStringLiteral("/talking-parlova/")),
            qPrintable(userSettings()->fileName()));

        // The next quiz window starts as the user left it.
        WindowRegistry::instance().closeAll();
        delete window_.data();
        folder_->dialog.choose(folder_->character);
        // A window built from scratch reads the setting the first window saved, so it starts
        // ticked.
        w = startQuiz();
        QVERIFY(w->stopSpeakingEntry->isChecked());
        w->stopSpeakingEntry->trigger();
        // Triggering again unticks the entry and saves false.
        QCOMPARE(userSettings()->value(kStopSpeakingOnMoveKey).toBool(), false);
    }

    void typedNumberAndEnterMovesNothing()
    {
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        click(w->sectionButtons[0]);
        requests_.clear();
        w->goToList->lineEdit()->setFocus();
        // The box's line edit accepts the typed "7", but neither the typing nor Return moves the
        // quiz.
        QTest::keyClicks(w->goToList->lineEdit(), QStringLiteral("7"));
        QTest::keyClick(w->goToList->lineEdit(), Qt::Key_Return);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QVERIFY(requests_.isEmpty());
        // An editable Qt combo box by default adds typed text as a new item on Return. The
        // unchanged count of 40 shows that no entry was added here.
        QCOMPARE(w->goToList->count(), 40);
    }

    void autoNextTimer()
    {
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        // The interval is in milliseconds, so 30000 matches "30 sec" in the box's label.
        QCOMPARE(w->autoNextTimer->interval(), 30000);
        QCOMPARE(w->autoNextBox->text(), QStringLiteral("Auto Next - 30 sec"));
        click(w->autoNextBox);
        QVERIFY(w->autoNextTimer->isActive());
        click(w->sectionButtons[0]);
        // Opening a section leaves a running auto-next timer running; only clearing the box stops
        // it.
        QVERIFY(w->autoNextTimer->isActive());
        click(w->autoNextBox);
        QVERIFY(!w->autoNextTimer->isActive());
    }

    void startWithoutCharacter_data()
    {
        // Both rows end without a character: one because the dialog is cancelled, the other
        // because the chosen file cannot be loaded.
        QTest::addColumn<bool>("cancel");
        QTest::newRow("dialog cancelled") << true;
        QTest::newRow("bad character file") << false;
    }
    void startWithoutCharacter()
    {
        QFETCH(bool, cancel);
        // The broken file is placed in the characters folder, the dialog's starting folder.
        const QString bad = folder_->filePath(QStringLiteral("msagent/chars/broken.acs"));
        QFile junk(bad);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // An older-format character (Agent 1.5, a compound document).
        junk.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0'));
        junk.close();
        if (cancel)
            folder_->dialog.cancel();
        else
            folder_->dialog.choose(bad);
        QuizWindow *w = startQuiz();

        if (cancel) {
            QVERIFY(folder_->messages.messages.empty());
        } else {
            QCOMPARE(folder_->messages.messages.size(), size_t(1));
            QCOMPARE(folder_->messages.messages[0].text,
                QStringLiteral("There was an error opening the file ") + bad
                    + QStringLiteral("\nNot a character file of version 2 (an Agent 1.5 character is not "
                                     "supported)."));
            QCOMPARE(folder_->messages.messages[0].title, QStringLiteral("Talking Parlova 1.0"));
        }
        // Without a character, the title falls back to the program's name and nothing is requested
        // of a character.
        QVERIFY(!w->character());
        QCOMPARE(w->windowTitle(), QStringLiteral("Talking Parlova 1.0"));
        QVERIFY(requests_.isEmpty());
        // The design state: question 1 with its number, the pictures, no list.
        QVERIFY(w->questionText->isVisible() && w->questionNumber->isVisible());
        QVERIFY(w->previousButton->isVisible() && w->answerButton->isVisible() && w->nextButton->isVisible());
        QVERIFY(!w->questionLabel->isVisible() && !w->sectionBox->isVisible() && !w->answerText->isVisible());
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("question 1"));
        // The go-to list stays empty until a character is loaded; startWithoutCharacter fills it
        // only on a later choice.
        QCOMPARE(w->goToList->count(), 0);
        folder_->messages.messages.clear();

        // Next moves and then reports that nothing can be spoken; the answer
        // step does not run.
        w->showAnswersBox->setChecked(true);
        // Next still moves from 1 to 2. It then reports that nothing can be spoken, and with Show
        // Answers ticked the answer box still stays hidden.
        click(w->nextButton);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("2"));
        QVERIFY(!w->answerText->isVisible());
        QCOMPARE(folder_->messages.messages.size(), size_t(1));
        QCOMPARE(folder_->messages.messages[0].text, noCharacterMessage());
        w->showAnswersBox->setChecked(false);

        // Section A still opens, with one message.
        folder_->messages.messages.clear();
        // Opening a section without a character still moves to record 1 and shows the question
        // controls, with one message.
        click(w->sectionButtons[0]);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QVERIFY(w->questionLabel->isVisible() && w->sectionBox->isVisible());
        QCOMPARE(folder_->messages.messages.size(), size_t(1));

        // A character chosen later speaks and fills the go-to list, which
        // then works as after a start with a character.
        folder_->messages.messages.clear();
        folder_->dialog.choose(folder_->character);
        click(w->selectCharacterButton);
        QVERIFY(w->character());
        // A character chosen later is shown, but only "<Show>" is requested; no welcome is spoken.
        QCOMPARE(requests_, QStringList { "<Show>" });
        QCOMPARE(w->goToList->count(), 40);
        QCOMPARE(w->goToList->currentText(), QString());
        click(w->nextButton);
        pick(7);
        // Next goes from 1 to 2 and the pick goes to 7, and both questions are spoken.
        QCOMPARE(requests_, QStringList({ "<Show>", "question 2", "question 7" }));
        QCOMPARE(w->questionNumber->text(), QStringLiteral("7"));
        QVERIFY(folder_->messages.messages.empty());
        // A second choice does not fill it again.
        folder_->dialog.choose(folder_->character);
        click(w->selectCharacterButton);
        // The count stays 40, so a later choice does not append a second set of numbers.
        QCOMPARE(w->goToList->count(), 40);
    }

    void reselection()
    {
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        AgentCharacter *first = w->character();
        QVERIFY(first);
        requests_.clear();

        // Hidden, then chosen again: the new character shows, the hide option stays.
        click(w->hideCharacterLabel);
        QVERIFY(w->hideCharacterOption->isChecked());
        QCOMPARE(requests_, QStringList { "<Hide>" });
        folder_->dialog.choose(folder_->character);
        // The newly chosen character is shown even though the hide option stays ticked.
        click(w->selectCharacterButton);
        QVERIFY(w->character());
        QCOMPARE(requests_, QStringList({ "<Hide>", "<Show>" }));
        QVERIFY(w->hideCharacterOption->isChecked());
        QVERIFY(folder_->messages.messages.empty());

        // The option buttons and labels show and hide it.
        requests_.clear();
        click(w->showCharacterLabel);
        QVERIFY(w->showCharacterOption->isChecked());
        click(w->hideCharacterOption);
        click(w->showCharacterOption);
        // The show label and both option buttons each send one request: show, hide, show.
        QCOMPARE(requests_, QStringList({ "<Show>", "<Hide>", "<Show>" }));

        // Cancelled: no message, and the character that was there stays the
        // window's own: it still speaks, hides and shows.
        AgentCharacter *current = w->character();
        const QString title = w->windowTitle();
        folder_->dialog.cancel();
        click(w->selectCharacterButton);
        QVERIFY(folder_->messages.messages.empty());
        QCOMPARE(w->character(), current);
        // After a cancel, the same character is still the window's own and is still listed in
        // characterControl under "CharacterID".
        QCOMPARE(w->characterControl->characters().find(QStringLiteral("CharacterID")), current);
        QCOMPARE(w->windowTitle(), title);
        requests_.clear();
        click(w->sectionButtons[0]);
        click(w->hideCharacterLabel);
        // The kept character still speaks the section and its first question, and still hides.
        QCOMPARE(requests_, QStringList({ "Section (A)", "question 1", "<Hide>" }));
        QVERIFY(folder_->messages.messages.empty());

        // A file that cannot be loaded: the previous character is gone.
        folder_->dialog.choose(folder_->filePath(QStringLiteral("missing.acs")));
        // A missing file drops the old character from both the window and characterControl. The
        // message ends with the reason the file could not be opened.
        click(w->selectCharacterButton);
        QCOMPARE(folder_->messages.messages.size(), size_t(1));
        QCOMPARE(folder_->messages.messages[0].text,
            QStringLiteral("There was an error opening the file ") + folder_->filePath("missing.acs")
                + QStringLiteral("\nNo such file or directory."));
        QVERIFY(!w->character());
        QVERIFY(!w->characterControl->characters().find(QStringLiteral("CharacterID")));
    }

    // A choice that fails after the new file has loaded (here the place
    // overflows) leaves no character behind that the window cannot reach.
    void failureAfterLoadingLeavesNoCharacter()
    {
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        QVERIFY(w->character());
        ScopedScreenMetrics tiny(0.1, 0.1); // (left + 3450 / 0.1) pixels: past 32767
        folder_->dialog.choose(folder_->character);
        // The same file is chosen again, but placing the character overflows under the tiny screen
        // metrics.
        click(w->selectCharacterButton);
        QCOMPARE(folder_->messages.messages.size(), size_t(1));
        QCOMPARE(folder_->messages.messages[0].text,
            QStringLiteral("There was an error opening the file ") + folder_->character
                + QStringLiteral("\nOverflow."));
        // After that failure, neither the window nor characterControl holds a character.
        QVERIFY(!w->character());
        QVERIFY(!w->characterControl->characters().find(QStringLiteral("CharacterID")));
    }

    // Whether the balloon comes up while the character reads the answer.
    bool balloonShownWhileSpeaking(QuizWindow *w)
    {
        AgentCharacter *c = w->character();
        folder_->agent.runUntilDone(c);
        click(w->answerButton);
        bool shown = false;
        for (int t = 0; t < 60000 && c->pendingRequests() > 0; t += 10) {
            folder_->agent.advance(10);
            shown = shown || c->isBalloonVisibleNow();
        }
        return shown;
    }

    // "Show Balloon" ticked shows the balloon, cleared hides it, and the box
    // tells the truth from the start: it starts ticked, a character whose
    // own style has no balloon clears it, and a new character chosen while
    // it is cleared gets its balloon switched off.
    void balloonStyle_data()
    {
        // One row uses a character that has its own balloon settings; the other uses the same
        // character with that part removed.
        QTest::addColumn<bool>("ownBalloon");
        QTest::newRow("character with a balloon") << true;
        QTest::newRow("character without a balloon") << false;
    }
    void balloonStyle()
    {
        QFETCH(bool, ownBalloon);
        acs::CharacterWriter writer = testCharacterWriter();
        // Removing the balloon part makes the character's own style have its lowest bit clear.
        // This test reads that bit as "balloon on".
        if (!ownBalloon)
            writer.info.balloon.reset();
        const QString file = folder_->filePath(QStringLiteral("msagent/chars/own.acs"));
        // The saved file goes into the characters folder, where the dialog is then pointed.
        writer.save(std::filesystem::path(file.toStdString()));

        folder_->dialog.choose(file);
        QuizWindow *w = startQuiz();
        click(w->sectionButtons[0]);
        // The character's own style is kept so it can be compared after the same file is chosen
        // again.
        const std::uint32_t own = w->character()->balloon().style();
        QCOMPARE((own & 1u) != 0, ownBalloon);
        // The box starts out matching the character's own style.
        QCOMPARE(w->balloonBox->isChecked(), ownBalloon);
        QCOMPARE(balloonShownWhileSpeaking(w), ownBalloon);

        if (ownBalloon) {
            click(w->balloonBox);
            QVERIFY(!w->balloonBox->isChecked());
            // Clearing the box writes the exact style value this test expects, and the balloon
            // then stays down during speech.
            QCOMPARE(w->character()->balloon().style(), 35389444u);
            QVERIFY(!balloonShownWhileSpeaking(w));
        }
        click(w->balloonBox);
        QVERIFY(w->balloonBox->isChecked());
        // Ticking the box writes the same style value in both rows, so the balloon shows even for
        // a character that came without one.
        QCOMPARE(w->character()->balloon().style(), 35389455u);
        QVERIFY(balloonShownWhileSpeaking(w));

        // Ticked: a new character keeps its own style and the box follows it.
        folder_->dialog.choose(file);
        click(w->selectCharacterButton);
        // Chosen while the box is ticked, the file gets its own style back unchanged, and the box
        // follows it.
        QCOMPARE(w->character()->balloon().style(), own);
        QCOMPARE(w->balloonBox->isChecked(), ownBalloon);

        // Cleared: the next character comes without its balloon.
        if (w->balloonBox->isChecked())
            click(w->balloonBox);
        folder_->dialog.choose(folder_->character);
        click(w->selectCharacterButton);
        QVERIFY(!w->balloonBox->isChecked());
        // The new character receives the same cleared style value as before and shows no balloon.
        QCOMPARE(w->character()->balloon().style(), 35389444u);
        QVERIFY(!balloonShownWhileSpeaking(w));
    }

    // A double click on a picture button is one click: one command, spoken once.
    void doubleClickIsOneClick_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<QString>("number");
        // Each row starts on record 5 of Section A. Next goes to 6, Previous to 4, and Answer
        // speaks answer 5 without moving.
        QTest::newRow("Next") << "nextButton" << QStringList { "question 6" } << "6";
        QTest::newRow("Previous") << "previousButton" << QStringList { "question 4" } << "4";
        QTest::newRow("Answer") << "answerButton" << QStringList { "answer 5" } << "5";
    }
    void doubleClickIsOneClick()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, spoken);
        QFETCH(QString, number);
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        click(w->sectionButtons[0]);
        pick(5);
        requests_.clear();

        // As the window system delivers a double click to a widget.
        auto *target = w->findChild<PictureButton *>(button);
        const QPointF at(4, target->height() / 2);
        // Builds each event by hand with local and global positions. The pressed-button state is
        // empty only on a release, as in real input.
        const auto send = [&](QEvent::Type type) {
            QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::MouseButtonPress);
        send(QEvent::MouseButtonRelease);
        // Press, release, double click, release: the order in which a real double click reaches a
        // widget.
        send(QEvent::MouseButtonDblClick);
        send(QEvent::MouseButtonRelease);
        // Exactly one request means the double-click event did not run the command a second time.
        QCOMPARE(requests_, spoken);
        QCOMPARE(w->questionNumber->text(), number);
        // The next single click counts again.
        click(target);
        // A following single click adds a second request, so the double click leaves nothing
        // behind that would swallow later clicks.
        QCOMPARE(requests_.size(), 2);
    }

    // Only a pick moves: a wheel over the closed box does nothing, and after
    // a command has cleared the box a key that steps through it starts again
    // at the first number rather than beside the last pick.
    void goToList()
    {
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        click(w->sectionButtons[0]);
        requests_.clear();

        // One wheel notch downwards (a delta of -120) over the closed box. A plain Qt combo box
        // would step its current item on this.
        QWheelEvent wheel(QPointF(5, 5), w->goToList->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w->goToList, &wheel);
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QVERIFY(requests_.isEmpty());

        pick(5);
        click(w->nextButton);
        QCOMPARE(w->goToList->currentText(), QString());
        QTest::keyClick(w->goToList->lineEdit(), Qt::Key_Down);
        // Next after the pick clears the box. Down from an empty box then lands on "1", which
        // counts as a pick: question 1 is spoken and record 1 becomes current.
        QCOMPARE(requests_, QStringList({ "question 5", "question 6", "question 1" }));
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QCOMPARE(w->goToList->currentText(), QStringLiteral("1"));
    }

    void windowsDir_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        // systemDirectory adds a trailing separator unless the path already ends with one, and an
        // empty read stays empty.
        QTest::newRow("plain") << "/usr/share"
                               << "/usr/share/";
        QTest::newRow("already ends in the separator") << "/"
                                                       << "/";
        QTest::newRow("failed read") << ""
                                     << "";
        // A slash followed by 200 letters: 201 characters in all, which still gets its separator.
        const QString longPath = QStringLiteral("/") + QString(200, QLatin1Char('d'));
        QTest::newRow("longer than the buffer") << longPath << longPath + "/";
    }
    void windowsDir()
    {
        QFETCH(QString, system);
        QFETCH(QString, expected);
        // The system directory is overridden only while this object lives.
        ScopedSystemDirectory dir(system);
        QCOMPARE(systemDirectory(), expected);
    }

    void characterPlace_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("tpp");
        QTest::addColumn<QPoint>("place");
        // The rows fit x = (left + 3450) / tpp and y = (top + 900) / tpp, with halves rounded to
        // even. For example, (1200 + 3450) / 15 = 310 and (600 + 900) / 15 = 100.
        QTest::newRow("15 twips per pixel") << 1200.0 << 600.0 << 15.0 << QPoint(310, 100);
        // (156 + 3450) / 12 = 300.5 rounds to 300, and 900 / 12 = 75.
        QTest::newRow("half rounds down to even") << 156.0 << 0.0 << 12.0 << QPoint(300, 75);
        // (168 + 3450) / 12 = 301.5 rounds to 302.
        QTest::newRow("half rounds up to even") << 168.0 << 0.0 << 12.0 << QPoint(302, 75);
        // (-6450 + 3450) / 15 = -200, so a character may stand to the left of the screen; (-900 +
        // 900) / 15 = 0.
        QTest::newRow("left of the screen") << -6450.0 << -900.0 << 15.0 << QPoint(-200, 0);
    }
    void characterPlace()
    {
        QFETCH(double, left);
        QFETCH(double, top);
        QFETCH(double, tpp);
        QFETCH(QPoint, place);
        QCOMPARE(QuizWindow::characterPlace(left, top, tpp, tpp), place);
    }

    void characterPlaceOutOfRange()
    {
        // 32767 + 3450 / 15 = 32997, which is past the 16-bit range, so AppError is thrown. -40000
        // + 900 / 15 = -39940 falls below it in the same way.
        QVERIFY_THROWS_EXCEPTION(AppError, QuizWindow::characterPlace(32767.0 * 15, 0, 15, 15));
        QVERIFY_THROWS_EXCEPTION(AppError, QuizWindow::characterPlace(0, -40000.0 * 15, 15, 15));
    }

    void characterStandsOverTheWindow()
    {
        ScopedScreenMetrics metrics(15, 15);
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        w->move(80, 40);
        // QTRY_COMPARE waits because the window system may apply the move after move() returns.
        QTRY_COMPARE(w->frameGeometry().topLeft(), QPoint(80, 40));
        folder_->dialog.choose(folder_->character);
        click(w->selectCharacterButton);
        QVERIFY(w->character());
        // A window at (80, 40) pixels with 15 twips per pixel is 1200 by 600 twips, the first
        // characterPlace row, so the character stands at (310, 100).
        QCOMPARE(w->character()->left(), std::int16_t(310));
        QCOMPARE(w->character()->top(), std::int16_t(100));
    }

    void storeThatCannotOpen()
    {
        // With the bank file removed, loading reports one message that names the bank file but not
        // the password. The character is still shown and still welcomes.
        QFile::remove(folder_->bankPath());
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        QCOMPARE(folder_->messages.messages.size(), size_t(1));
        QVERIFY(folder_->messages.messages[0].text.contains(QStringLiteral("Zentrademo.mdb")));
        QVERIFY(!folder_->messages.messages[0].text.contains(kPassword));
        QCOMPARE(requests_, QStringList({ "<Show>", kWelcome }));

        // Next reports the failure and speaks nothing.
        folder_->messages.messages.clear();
        requests_.clear();
        w->onAutoNextTimeout();
        // The question text and Next button are shown by hand so that click() finds Next visible.
        w->questionText->show();
        w->nextButton->show();
        click(w->nextButton);
        // The tick and the Next click together leave two messages and request nothing of the
        // character.
        QCOMPARE(folder_->messages.messages.size(), size_t(2));
        QVERIFY(requests_.isEmpty());
    }

    void exitClosesEveryWindow()
    {
        CloseLog log;
        WindowRegistry &registry = WindowRegistry::instance();
        // Each factory makes a plain widget named after its form, so CloseLog can record it by
        // name.
        for (const char *name : { "terms", "fonts-colours", "about", "wallpaper" }) {
            const QString form = QString::fromLatin1(name);
            registry.registerWindow(form, [form] {
                auto *window = new QWidget;
                window->setObjectName(form);
                return window;
            });
        }
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        // The quiz factory hands back the existing window, so the registry tracks this same window
        // under "quiz".
        registry.registerWindow(QStringLiteral("quiz"), [w] { return w; });
        QCOMPARE(registry.open(QStringLiteral("quiz")), w);
        for (const char *name : { "fonts-colours", "about", "wallpaper" })
            log.watch(registry.open(QString::fromLatin1(name)));
        log.watch(w);

        click(w->exitButton);
        // Exit closes the quiz window first, then the side windows in the order they were opened.
        // "terms" was never opened, so it logs no close event.
        QCOMPARE(log.order, QStringList({ "quiz", "fonts-colours", "about", "wallpaper" }));
        for (const char *name : { "quiz", "terms", "fonts-colours", "about", "wallpaper" })
            QVERIFY(!registry.isLoaded(QString::fromLatin1(name)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Running the deferred deletions removes the quiz window, so the guarded pointer is null
        // and cleanup deletes nothing.
        QVERIFY(window_.isNull());
        // The factories are replaced with ones that return null, so the shared registry keeps no
        // factory holding this test's window.
        for (const char *name : { "terms", "fonts-colours", "about", "wallpaper", "quiz" })
            registry.registerWindow(QString::fromLatin1(name), [] { return nullptr; });
    }

    void sideWindowsOpenByName()
    {
        WindowRegistry &registry = WindowRegistry::instance();
        for (const char *name : { "fonts-colours", "about", "wallpaper" }) {
            const QString form = QString::fromLatin1(name);
            registry.registerWindow(form, [] { return new QWidget; });
        }
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        click(w->fontsColorsButton);
        click(w->wallpaperButton);
        w->openAbout();
        QWidget *fonts = registry.find(QStringLiteral("fonts-colours"));
        QVERIFY(fonts && fonts->isVisible());
        QVERIFY(registry.isLoaded(QStringLiteral("wallpaper")));
        QVERIFY(registry.isLoaded(QStringLiteral("about")));
        click(w->fontsColorsButton);
        // A second click on the fonts button returns the already loaded window instead of building
        // a new one.
        QCOMPARE(registry.find(QStringLiteral("fonts-colours")), fonts);
        registry.closeAll();
        // The factories are replaced with null-returning ones, so later tests start from a
        // registry that builds nothing.
        for (const char *name : { "fonts-colours", "about", "wallpaper" })
            registry.registerWindow(QString::fromLatin1(name), [] { return nullptr; });
    }

    void layoutAndLook()
    {
        // The sizes checked below hold at 15 twips per pixel, the metrics set here.
        ScopedScreenMetrics metrics(15, 15);
        folder_->dialog.choose(folder_->character);
        QuizWindow *w = startQuiz();
        QCOMPARE(w->centralWidget()->size(), QSize(729, 464));
        QCOMPARE(w->questionText->geometry(), QRect(17, 122, 533, 133));
        QCOMPARE(w->optionsFrame->geometry(), QRect(559, 4, 162, 412));
        QCOMPARE(w->goToList->parentWidget(), w->characterPanel);
        QCOMPARE(w->goToList->geometry(), QRect(8, 136, 113, 21));
        QCOMPARE(w->autoNextBox->parentWidget(), w->switchesPanel);
        QCOMPARE(w->findChild<QPlainTextEdit *>("answerText"), w->answerText);
        QVERIFY(
            w->questionText->isReadOnly() && w->answerText->isReadOnly() && w->questionNumber->isReadOnly());
        QCOMPARE(w->questionText->font().family(), QStringLiteral("Arial"));
        QCOMPARE(w->questionText->font().pointSizeF(), 14.25);
        QCOMPARE(w->questionText->viewport()->cursor().shape(), Qt::ArrowCursor);
        // The picture buttons use a cursor made from a bitmap, while the question text keeps the
        // plain arrow.
        QCOMPARE(w->previousButton->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(w->questionNumber->palette().color(QPalette::Text), QColor(Qt::red));
        QCOMPARE(w->selectCharacterButton->toolTip(), QStringLiteral("Select a different character"));
        QCOMPARE(w->optionsFrame->title(), QStringLiteral("Options"));
        // The tiled background's tile width is 100 pixels.
        QCOMPARE(w->background().state().tileWidth, std::int16_t(100));
    }
};

// Builds the application object and runs each private slot in turn, each test wrapped in init and
// cleanup.
QTEST_MAIN(tst_quiz_window)
#include "tst_quiz_window.moc"
