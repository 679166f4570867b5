// The quiz window's Study menu driven as a learner drives it: a review
// through the window's own controls with grade buttons and keys, Previous
// and the section buttons during a review, the end of a review, a bad
// progress file, Forget Progress and the statistics window.

#include "access/accessible.h"
#include "bank/question_bank.h"
#include "character/character_control.h"
#include "learning/fit_scheduling_window.h"
#include "learning/journal_file.h"
#include "learning/journal_format.h"
#include "bank/question_identity.h"
#include "learning/progress_store.h"
#include "learning/progress_sync.h"
#include "learning/statistics_window.h"
#include "learning/sync_settings.h"
#include "learning/study.h"
#include "platform/program_folder.h"
#include "platform/user_settings.h"
#include "quiz/picture_button.h"
#include "quiz/quiz_window.h"
#include "support/fake_speech.h"
#include "support/fakes.h"
#include "support/quiz_folder.h"
#include "support/test_character.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest>

#include <utility>

using namespace parlova;
using namespace parlova::learning;
using namespace parlova::testing;

namespace {

const QString kPassword = QStringLiteral("test-password");

BankSection section(const QString &table, const QString &prefix, int count)
{
    BankSection s { table, {} };
    for (int k = 1; k <= count; ++k)
        s.questions.push_back({ k, prefix + QStringLiteral("question ") + QString::number(k),
            prefix + QStringLiteral("answer ") + QString::number(k) });
    return s;
}

class ScriptedPrompts final : public StudyPrompts {
public:
    explicit ScriptedPrompts(std::vector<bool> *answers, QStringList *asked)
        : answers_(answers)
        , asked_(asked)
    {
    }
    bool yesNo(QWidget *, const QString &, const QString &text) override
    {
        *asked_ << text;
        const bool yes = !answers_->empty() && answers_->front();
        if (!answers_->empty())
            answers_->erase(answers_->begin());
        return yes;
    }

private:
    std::vector<bool> *answers_;
    QStringList *asked_;
};

QStringList folderListing(const QString &dir)
{
    QStringList out;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        out << fi.fileName() + QLatin1Char(' ') + QString::number(fi.size())
                + QLatin1Char(' ') + QString::number(fi.lastModified().toMSecsSinceEpoch());
    return out;
}

} // namespace

class tst_study : public QObject {
    Q_OBJECT

    std::unique_ptr<QuizFolder> folder_;
    QPointer<QuizWindow> window_;
    Study *study_ { nullptr };
    QStringList spoken_;
    QString progress_;
    qint64 now_ { 0 };
    std::vector<bool> answers_;
    QStringList asked_;

    QuizWindow *startQuiz()
    {
        folder_->dialog.choose(folder_->character);
        window_ = new QuizWindow;
        connect(window_, &QuizWindow::characterRequest, this, [this](const AgentRequestInfo &info) {
            if (info.kind == AgentRequestInfo::Kind::Speak)
                spoken_ << info.text;
        });
        window_->runLoadSequence();
        window_->show();
        study_ = window_->findChild<Study *>();
        study_->setProgressPath(progress_);
        study_->setClock([this] { return now_; });
        spoken_.clear();
        return window_;
    }

    void click(QWidget *control)
    {
        QVERIFY2(control->isVisible(), qPrintable(control->objectName() + QStringLiteral(" is hidden")));
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(4, control->height() / 2));
    }

    QStringList buttonTexts() const
    {
        QStringList out;
        for (QPushButton *b : study_->gradeButtons())
            out << b->text();
        return out;
    }

    // Grades are kept under the ID the bank's metadata holds, else its content hash.
    QString openBankIdentity() const
    {
        const QuestionCursor &cursor = window_->questions;
        const BankInfo info
            = QuestionBank::open(cursor.bankFile, connectPassword(cursor.connectString).value_or(QString()))
                  ->info();
        return info.described ? QStringLiteral("uuid:") + info.identity : bankIdentity(cursor.bankFile);
    }

    qint64 storedGrades() const
    {
        auto store = ProgressStore::open(progress_);
        const auto bank = store->findBank(openBankIdentity());
        return bank ? store->reviewCount(*bank) : 0;
    }

    // The grades (and forget records) in a journal file, as a reader finds them.
    static int journalRecords(const QString &path, int *forgets = nullptr)
    {
        struct Count final : journal::RecordVisitor {
            int grades = 0, forgets = 0;
            void bank(std::uint32_t, std::string_view) override { }
            void question(std::uint32_t, std::uint32_t, std::string_view, std::string_view) override { }
            void grade(const journal::GradeRecord &) override { ++grades; }
            void forget(const journal::ForgetRecord &) override { ++forgets; }
        } count;
        journal::readJournalFile(QFile::encodeName(path).toStdString(), {}, count);
        if (forgets)
            *forgets = count.forgets;
        return count.grades;
    }

    QAction *action(const QString &text) const
    {
        for (QAction *a : window_->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    QString statisticsSummary()
    {
        for (QAction *a : window_->findChildren<QAction *>())
            if (a->text() == QLatin1String("Statistics..."))
                a->trigger();
        return study_->statisticsWindow() ? study_->statisticsWindow()->summary->text() : QString();
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        folder_ = std::make_unique<QuizFolder>(kPassword);
        QVERIFY(folder_->ok());
        writeBank(folder_->bankPath(), kPassword,
            { section(QStringLiteral("ParlovaA"), QString(), 5), section(QStringLiteral("ParlovaB"), QStringLiteral("B "), 2) });
        progress_ = folder_->filePath(QStringLiteral("user/talking-parlova/progress.sqlite"));
        answers_.clear();
        asked_.clear();
        StudyPrompts::setCurrent(std::make_unique<ScriptedPrompts>(&answers_, &asked_));
        now_ = QDateTime(QDate(2026, 3, 2), QTime(9, 0)).toMSecsSinceEpoch();
    }

    void cleanup()
    {
        setProgressFolder(QString());
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StudyPrompts::setCurrent(nullptr);
        folder_.reset();
    }

    void reviewThroughTheWindow()
    {
        QuizWindow *w = startQuiz();
        const QStringList programFolder = folderListing(folder_->dir.path());
        study_->reviewBankAction()->trigger();
        QTRY_COMPARE(spoken_, QStringList({ "Review (7 questions)", "question 1" }));
        QCOMPARE(w->sectionBox->text(), QStringLiteral("Section A"));
        QVERIFY(w->questionText->isVisible() && w->answerButton->isVisible());
        QVERIFY(!study_->gradeBand()->isVisible());

        // Answer shows the band with the interval each grade would give.
        click(w->answerButton);
        QVERIFY(study_->gradeBand()->isVisible());
        QCOMPARE(buttonTexts().mid(0, 3), QStringList({ "Again: soon", "Hard: 1 day", "Good: 2 days" }));
        QVERIFY(buttonTexts().at(3).startsWith(QLatin1String("Easy: ")));

        // Key 3 grades Good: on disk before question 2 shows.
        spoken_.clear();
        QTest::keyClick(w, Qt::Key_3);
        QCOMPARE(storedGrades(), qint64(1));
        QCOMPARE(w->questionNumber->text(), QStringLiteral("2"));
        QCOMPARE(spoken_, QStringList({ "question 2" }));
        QVERIFY(!study_->gradeBand()->isVisible());

        // Again on question 2 (a button): it comes back three questions later.
        click(w->answerButton);
        click(study_->gradeButtons()[0]);
        QStringList order;
        for (int i = 0; i < 4; ++i) {
            order << w->sectionBox->text().right(1) + w->questionNumber->text();
            click(w->answerButton);
            QTest::keyClick(w, Qt::Key_3);
        }
        QCOMPARE(order, QStringList({ "A3", "A4", "A5", "A2" }));

        // Digits typed into the go-to box are typing, not grades.
        click(w->answerButton);
        w->goToList->lineEdit()->setFocus();
        QTest::keyClick(w->goToList->lineEdit(), Qt::Key_4);
        QCOMPARE(w->goToList->currentText(), QStringLiteral("4"));
        QCOMPARE(storedGrades(), qint64(6));

        // Previous works in review mode; the grade goes to what is shown.
        QCOMPARE(w->sectionBox->text() + w->questionNumber->text(), QStringLiteral("Section B1"));
        click(w->previousButton);
        QVERIFY(!study_->gradeBand()->isVisible());
        click(w->answerButton);
        QTest::keyClick(w->questionText, Qt::Key_2);
        QCOMPARE(storedGrades(), qint64(7));
        QVERIFY(study_->reviewing());

        // A section button leaves review mode and quizzes as before.
        spoken_.clear();
        click(w->sectionButtons[0]);
        QVERIFY(!study_->reviewing());
        QVERIFY(!study_->gradeBand()->isVisible());
        QCOMPARE(spoken_, QStringList({ "Section (A)", "question 1" }));
        click(w->answerButton);
        QVERIFY(!study_->gradeBand()->isVisible());
        QTest::keyClick(w, Qt::Key_3);
        QCOMPARE(storedGrades(), qint64(7));

        QCOMPARE(folderListing(folder_->dir.path()), programFolder);
        QVERIFY(QFile::exists(progress_));
        QVERIFY(folder_->messages.messages.empty());
    }

    // The first question shows at once and the review's length is said once
    // the whole queue is known; whatever the learner does before that, the
    // character says the length, then the first question, then what follows.
    // For a screen reader: a grade is confirmed with what it gives, before
    // the next question; a grade key pressed before the answer shows grades
    // nothing, types nothing (not even into the go-to box) and says why.
    void gradesAreTold()
    {
        QuizWindow *w = startQuiz();
        auto *notice = w->findChild<access::Announcer *>();
        QVERIFY(notice);
        study_->reviewBankAction()->trigger();
        QTRY_COMPARE(spoken_, QStringList({ "Review (7 questions)", "question 1" }));
        notice->flush();

        w->goToList->lineEdit()->setFocus();
        QTest::keyClick(w->goToList->lineEdit(), Qt::Key_3);
        QCOMPARE(w->goToList->currentText(), QString());
        QCOMPARE(storedGrades(), qint64(0));
        notice->flush();
        QCOMPARE(notice->text(), QStringLiteral("Show the answer first, then grade it with 1 to 4"));

        click(w->answerButton);
        notice->flush();
        QTest::keyClick(w->goToList->lineEdit(), Qt::Key_3, Qt::KeypadModifier);
        QTest::keyClick(w->questionText, Qt::Key_3, Qt::KeypadModifier);
        QCOMPARE(storedGrades(), qint64(1));
        notice->flush();
        // "Graded Good: 2 days question 2": the grade band's words for it.
        QVERIFY2(notice->text().startsWith(QStringLiteral("Graded Good: "))
                && notice->text().endsWith(QStringLiteral(" question 2")),
            qPrintable(notice->text()));
    }

    void reviewStartIsSaidFirst_data()
    {
        QTest::addColumn<bool>("showAnswers");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("nothing") << false << "" << QStringList { "Review (7 questions)", "question 1" };
        QTest::newRow("answer") << false << "answer"
                                << QStringList { "Review (7 questions)", "question 1", "answer 1" };
        QTest::newRow("next") << false << "next" << QStringList { "Review (7 questions)", "question 1", "question 2" };
        QTest::newRow("section button")
            << false << "section B" << QStringList { "Review (7 questions)", "question 1", "Section (B)", "B question 1" };
        QTest::newRow("grade at once") << true << "grade"
                                       << QStringList { "Review (7 questions)", "question 1", "answer 1", "question 2",
                                              "answer 2" };
        QTest::newRow("review again") << false << "review"
                                      << QStringList { "Review (7 questions)", "question 1", "Review (7 questions)",
                                             "question 1" };
    }

    void reviewStartIsSaidFirst()
    {
        QFETCH(bool, showAnswers);
        QFETCH(QString, action);
        QFETCH(QStringList, said);
        QuizWindow *w = startQuiz();
        if (showAnswers)
            click(w->showAnswersBox);
        spoken_.clear();
        study_->reviewBankAction()->trigger();
        QCOMPARE(w->sectionBox->text() + w->questionNumber->text(), QStringLiteral("Section A1"));
        QVERIFY(spoken_.isEmpty()); // not until the queue is built
        if (action == QLatin1String("answer"))
            click(w->answerButton);
        else if (action == QLatin1String("next"))
            click(w->nextButton);
        else if (action == QLatin1String("section B"))
            click(w->sectionButtons[1]);
        else if (action == QLatin1String("grade"))
            QTest::keyClick(w, Qt::Key_3);
        else if (action == QLatin1String("review"))
            study_->reviewBankAction()->trigger();
        QTRY_COMPARE(spoken_, said);
        QTest::qWait(20);
        QCOMPARE(spoken_, said); // and nothing said twice
    }

    // A bank with sections of its own (as an import makes them) is reviewed
    // like the classic one.
    void reviewOfABankWithItsOwnSections()
    {
        BankSection verbs = section(QStringLiteral("Verbs"), QStringLiteral("verb "), 3);
        verbs.title = QStringLiteral("Глаголы");
        writeBank(folder_->bankPath(), kPassword, { verbs, section(QStringLiteral("Nouns"), QStringLiteral("noun "), 2) });
        QuizWindow *w = startQuiz();
        study_->reviewBankAction()->trigger();
        QTRY_COMPARE(spoken_, QStringList({ "Review (5 questions)", "verb question 1" }));
        // The section is captioned as the quiz window captions it.
        QCOMPARE(w->sectionBox->text(), QStringLiteral("Глаголы"));
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_3);
        QCOMPARE(storedGrades(), qint64(1));
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("verb question 2"));
    }

    // Show Answers ticked: the answer and the band come with the question;
    // the end of the review says how many and when the next is due.
    void reviewEndsWithASummary()
    {
        QuizWindow *w = startQuiz();
        click(w->showAnswersBox);
        click(w->sectionButtons[1]); // Section B
        study_->reviewSectionAction()->trigger();
        QVERIFY(study_->gradeBand()->isVisible());
        QTest::keyClick(w, Qt::Key_4);
        // With the answer shown the band stays, naming the intervals of the
        // question the cursor moves to: B1 again just after its Easy, then B2.
        click(w->previousButton);
        QVERIFY(study_->gradeBand()->isVisible());
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QVERIFY(buttonTexts().at(2) != QLatin1String("Good: 2 days"));
        click(w->nextButton);
        QCOMPARE(buttonTexts().at(2), QStringLiteral("Good: 2 days"));
        spoken_.clear();
        QTest::keyClick(w, Qt::Key_3);
        QVERIFY(!study_->reviewing());
        QVERIFY(!study_->gradeBand()->isVisible());
        // Due when the learner's day begins (4 AM unless set otherwise).
        QCOMPARE(spoken_, QStringList({ "Nothing more is due. You reviewed 2 questions. The next question is due on Wednesday 4 March at 04:00." }));
        // Nothing due at the start: the same words at once.
        spoken_.clear();
        study_->reviewSectionAction()->trigger();
        QCOMPARE(spoken_, QStringList({ "Nothing more is due. You reviewed 0 questions. The next question is due on Wednesday 4 March at 04:00." }));
    }

    // Fitting is offered from 1,000 grades on (of any bank); before, the
    // entry says how many are needed. It changes nothing unless the learner
    // agrees.
    void fitSchedulingAfterEnoughGrades()
    {
        QuizWindow *w = startQuiz();
        QAction *fit = study_->fitSchedulingAction();
        auto *menu = qobject_cast<QMenu *>(fit->associatedObjects().value(0));
        QVERIFY(menu);
        emit menu->aboutToShow();
        QVERIFY(!fit->isEnabled());
        QCOMPARE(fit->text(), QStringLiteral("Fit Scheduling to My Reviews... (after 1,000 grades; 0 so far)"));
        {
            // 999 grades of another bank.
            const auto store = ProgressStore::open(progress_);
            const qint64 other = store->bankNumber(QStringLiteral("other bank"));
            const fsrs::Scheduler scheduler;
            for (int i = 0; i < 999; ++i)
                store->grade(other, { QStringLiteral("ParlovaA"), QStringLiteral("q%1").arg(i % 60 + 1) },
                    static_cast<fsrs::Rating>(i % 4 + 1),
                    now_ - qint64(999 - i) * 8 * 3'600'000, scheduler);
        }
        study_->reviewBankAction()->trigger();
        emit menu->aboutToShow();
        QCOMPARE(fit->text(), QStringLiteral("Fit Scheduling to My Reviews... (after 1,000 grades; 999 so far)"));
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_3);
        emit menu->aboutToShow();
        QVERIFY(fit->isEnabled());
        QCOMPARE(fit->text(), QStringLiteral("Fit Scheduling to My Reviews..."));

        fit->trigger();
        QPointer<FitSchedulingWindow> window = study_->fitSchedulingWindow();
        QVERIFY(window && window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window->outcome().has_value(), 300000);
        QVERIFY(window->calibrationTable->rowCount() > 0);
        click(window->keepButton);
        QTRY_VERIFY(!window);
        QVERIFY(!QSettings(userSettingsPath(), QSettings::IniFormat).contains(QStringLiteral("learning/weights")));
        QVERIFY(study_->reviewing());
    }

    // A later run finds the bank's question keys in the progress file; a
    // bank edited in between is read again, and its edited question counts
    // as new rather than as the old question's due card.
    void statisticsInALaterRun_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("summary");
        QTest::newRow("same bank") << false
                                   << "Zentrademo.mdb: graded today 0, due today 1, known 0 of 7 questions.";
        QTest::newRow("question edited") << true
                                         << "Zentrademo.mdb: graded today 0, due today 0, known 0 of 7 questions.";
    }

    void statisticsInALaterRun()
    {
        QFETCH(bool, edit);
        QFETCH(QString, summary);
        QuizWindow *w = startQuiz();
        study_->reviewBankAction()->trigger();
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_3);
        QCOMPARE(statisticsSummary(),
            QStringLiteral("Zentrademo.mdb: graded today 1, due today 0, known 0 of 7 questions."));
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (edit) {
            // The same bank (its identity kept), question 1 reworded.
            const QString identity = QuestionBank::open(folder_->bankPath(), kPassword)->info().identity;
            BankSection a = section(QStringLiteral("ParlovaA"), QString(), 5);
            a.questions[0].question = QStringLiteral("question one");
            writeBank(folder_->bankPath(), kPassword, { a, section(QStringLiteral("ParlovaB"), QStringLiteral("B "), 2) },
                identity);
        }
        now_ += 3 * 24 * 3600 * 1000LL;
        startQuiz();
        QCOMPARE(statisticsSummary(), summary);
    }

    // Opening the Study menu reads the bank's keys ahead on a worker thread;
    // what is then chosen shows the bank as it is when chosen, and the menu
    // alone makes no progress file.
    void keysReadAheadFromTheMenu_data()
    {
        QTest::addColumn<bool>("editAfterMenu");
        QTest::addColumn<QString>("summary");
        QTest::newRow("bank unchanged") << false
                                        << "Zentrademo.mdb: graded today 0, due today 0, known 0 of 7 questions.";
        QTest::newRow("bank rewritten after the menu opened")
            << true << "Zentrademo.mdb: graded today 0, due today 0, known 0 of 9 questions.";
    }

    void keysReadAheadFromTheMenu()
    {
        QFETCH(bool, editAfterMenu);
        QFETCH(QString, summary);
        startQuiz();
        QMenu *studyMenu = nullptr;
        for (QMenu *m : window_->findChildren<QMenu *>())
            if (m->title().remove(QLatin1Char('&')) == QLatin1String("Study"))
                studyMenu = m;
        QVERIFY(studyMenu);
        emit studyMenu->aboutToShow();
        QVERIFY(!QFile::exists(progress_));
        if (editAfterMenu)
            writeBank(folder_->bankPath(), kPassword,
                { section(QStringLiteral("ParlovaA"), QString(), 7), section(QStringLiteral("ParlovaB"), QStringLiteral("B "), 2) });
        QCOMPARE(statisticsSummary(), summary);
        // Opened again with the keys in memory: nothing is read ahead.
        emit studyMenu->aboutToShow();
        QCOMPARE(statisticsSummary(), summary);
    }

    // Grades kept, as an earlier version did, under the bank file's content
    // hash are found under the bank's ID, each card under the identity the
    // question derives from the ID.
    void gradesUnderTheFilesHashMoveToItsId()
    {
        const qint64 hash = questionTextHash(QStringLiteral("question 1"), QStringLiteral("answer 1"));
        const fsrs::Scheduler scheduler;
        {
            auto store = ProgressStore::open(progress_);
            const QString hashed = bankIdentity(folder_->bankPath());
            const qint64 bank = store->bankNumber(hashed);
            store->grade(bank, { QStringLiteral("ParlovaA"), derivedQuestionIdentity(hashed, QStringLiteral("ParlovaA"), 1, hash) },
                fsrs::Rating::Good, now_, scheduler);
        }
        now_ += 3 * 24 * 3600 * 1000LL;
        startQuiz();
        QCOMPARE(statisticsSummary(),
            QStringLiteral("Zentrademo.mdb: graded today 0, due today 1, known 0 of 7 questions."));
        QCOMPARE(storedGrades(), qint64(1));
        auto store = ProgressStore::open(progress_);
        const QString id = openBankIdentity();
        QVERIFY(id.startsWith(QLatin1String("uuid:")));
        QVERIFY(store->card(*store->findBank(id), { QStringLiteral("ParlovaA"), derivedQuestionIdentity(id, QStringLiteral("ParlovaA"), 1, hash) })
                    .reviewed);
    }

    // A bank that lists its questions' identities: a question whose text is
    // edited and one moved to another section keep their cards in a later
    // run (a bank listing none starts both afresh: their identities are
    // derived from section, ID and text).
    void listedIdentitiesKeepCardsThroughEdits_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("summary");
        QTest::newRow("listed") << true << "Zentrademo.mdb: graded today 0, due today 2, known 0 of 7 questions.";
        QTest::newRow("none listed") << false << "Zentrademo.mdb: graded today 0, due today 0, known 0 of 7 questions.";
    }

    void listedIdentitiesKeepCardsThroughEdits()
    {
        QFETCH(bool, listed);
        QFETCH(QString, summary);
        BankSection a = section(QStringLiteral("ParlovaA"), QString(), 5);
        BankSection b = section(QStringLiteral("ParlovaB"), QStringLiteral("B "), 2);
        if (listed) {
            for (BankSection *s : { &a, &b })
                for (BankQuestion &q : s->questions)
                    q.identity = QStringLiteral("%1-%2").arg(s->table).arg(q.id);
        }
        writeBank(folder_->bankPath(), kPassword, { a, b });
        const QString bankId = QuestionBank::open(folder_->bankPath(), kPassword)->info().identity;
        QuizWindow *w = startQuiz();
        study_->reviewBankAction()->trigger();
        for (int i = 0; i < 2; ++i) {
            click(w->answerButton);
            QTest::keyClick(w, Qt::Key_3);
        }
        QCOMPARE(statisticsSummary(),
            QStringLiteral("Zentrademo.mdb: graded today 2, due today 0, known 0 of 7 questions."));
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Question 1 reworded; question 2 moved to section B as its third.
        a.questions[0].question = QStringLiteral("question one");
        BankQuestion moved = a.questions[1];
        a.questions.erase(a.questions.begin() + 1);
        moved.id = 3;
        b.questions.push_back(moved);
        writeBank(folder_->bankPath(), kPassword, { a, b }, bankId);
        now_ += 3 * 24 * 3600 * 1000LL;
        startQuiz();
        QCOMPARE(statisticsSummary(), summary);
        auto store = ProgressStore::open(progress_);
        QCOMPARE(store->cards(*store->findBank(openBankIdentity())).size(), std::size_t(2));
    }

    void badProgressFileStillQuizzes()
    {
        QDir().mkpath(QFileInfo(progress_).absolutePath());
        QFile bad(progress_);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        QuizWindow *w = startQuiz();
        study_->reviewBankAction()->trigger();
        QCOMPARE(folder_->messages.messages.size(), std::size_t(1));
        QVERIFY2(folder_->messages.messages[0].text.contains(progress_)
                && folder_->messages.messages[0].text.contains(QLatin1String("the quiz works as before")),
            qPrintable(folder_->messages.messages[0].text));
        QVERIFY(!study_->reviewing());
        click(w->sectionButtons[0]);
        QCOMPARE(spoken_, QStringList({ "Section (A)", "question 1" }));
        QCOMPARE(bad.size(), qint64(4096));
    }

    void forgetAsksFirstAndStatisticsShow()
    {
        QuizWindow *w = startQuiz();
        study_->reviewBankAction()->trigger();
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_3);
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_1);

        QAction *statistics = nullptr;
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == QLatin1String("Statistics..."))
                statistics = a;
        QVERIFY(statistics);
        statistics->trigger();
        QVERIFY(study_->statisticsWindow() && study_->statisticsWindow()->isVisible());
        QCOMPARE(study_->statisticsWindow()->summary->text(),
            QStringLiteral("Zentrademo.mdb: graded today 2, due today 0, known 0 of 7 questions."));

        answers_ = { false, true };
        QAction *forget = nullptr;
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == QLatin1String("Forget Progress..."))
                forget = a;
        forget->trigger();
        QCOMPARE(asked_.size(), 1);
        QVERIFY(asked_[0].contains(QLatin1String("Zentrademo.mdb")));
        QCOMPARE(storedGrades(), qint64(2));
        QVERIFY(study_->reviewing());
        forget->trigger();
        QCOMPARE(storedGrades(), qint64(0));
        QVERIFY(!study_->reviewing());
    }

    // Options > "Keep Progress in a Folder...": nothing changes until a
    // folder is chosen; then the grades kept so far and every new grade go
    // to this computer's journal (on the disk before the next question
    // shows), another computer's journal is read when it arrives, a newer
    // format is told once, Forget reaches the journal, and stopping leaves
    // the folder as it is.
    void progressKeptInAFolder()
    {
        const QString sync = folder_->filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(sync));
        QuizWindow *w = startQuiz();
        ProgressSync *keeper = study_->progressSync();
        QVERIFY(keeper && keeper->folder().isEmpty());
        QCOMPARE(keeper->keepEntry()->text(), QStringLiteral("Keep Progress in a Folder..."));
        QVERIFY(w->menuBar()->actions().size() > 0);
        bool inOptions = false;
        for (QAction *menu : w->menuBar()->actions())
            if (menu->menu() && menu->menu()->title() == QLatin1String("Options"))
                inOptions = menu->menu()->actions().contains(keeper->keepEntry());
        QVERIFY(inOptions);

        study_->reviewBankAction()->trigger();
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_3);
        QCOMPARE(storedGrades(), qint64(1));
        QVERIFY(QDir(sync).isEmpty());

        // Cancelled at the explanation, then at the folder: nothing chosen.
        std::vector<ShownMessage> &shown = folder_->messages.messages;
        keeper->keepEntry()->trigger();
        QVERIFY(shown.back().text.endsWith(QLatin1String("[Choose Folder...|Cancel]")));
        folder_->messages.choices = { 0 };
        folder_->dialog.cancel();
        keeper->keepEntry()->trigger();
        QVERIFY(keeper->folder().isEmpty() && progressFolder().isEmpty());

        QSignalSpy merged(keeper, &ProgressSync::merged);
        folder_->messages.choices = { 0 };
        folder_->dialog.choose(sync);
        keeper->keepEntry()->trigger();
        QVERIFY(folder_->dialog.requests.back().folder);
        QCOMPARE(progressFolder(), sync);
        QVERIFY(merged.wait(10000));
        shown.clear();
        const QString own = sync + QStringLiteral("/progress-") + deviceIdentity() + QStringLiteral(".v2.journal");
        QCOMPARE(journalRecords(own), 1);

        // A grade is in the journal before the next question shows.
        const QString before = w->questionNumber->text();
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_4);
        QCOMPARE(journalRecords(own), 2);
        QVERIFY(w->questionNumber->text() != before);

        // Another computer's grade arrives: the folder's watcher merges it.
        const std::string q5 = derivedQuestionIdentity(openBankIdentity(), QStringLiteral("ParlovaA"), 5,
            questionTextHash(QStringLiteral("question 5"), QStringLiteral("answer 5")))
                                   .toStdString();
        const std::string other = journal::headerLine("0123456789abcdef")
            + journal::bankLine(1, openBankIdentity().toStdString()) + journal::questionLine(1, 1, q5, "ParlovaA")
            + journal::gradeLine({ 1, now_ - 3600'000, 1, 3, -1 });
        QFile file(sync + QStringLiteral("/progress-0123456789abcdef.journal"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(other.data(), qint64(other.size()));
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(storedGrades(), qint64(3), 10000);

        // A journal of a newer format: told once, however often it is seen,
        // and not over another dialog (the box would not get the keyboard).
        QDialog dialog(w);
        dialog.setModal(true);
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
        merged.clear();
        QFile newer(sync + QStringLiteral("/progress-fedcba9876543210.journal"));
        QVERIFY(newer.open(QIODevice::WriteOnly));
        const std::string header = "talking-parlova-journal 3 fedcba9876543210";
        newer.write(QByteArray::fromStdString(header) + ' '
            + QByteArray::number(journal::crc32(header), 16).rightJustified(8, '0') + '\n');
        newer.close();
        const auto newerSeen = [&merged] {
            for (const QList<QVariant> &args : merged)
                if (!qvariant_cast<MergeReport>(args.at(0)).newer.isEmpty())
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(newerSeen(), 10000);
        QTest::qWait(2000);
        QVERIFY(shown.empty());
        dialog.close();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 10000);
        merged.clear();
        keeper->requestMerge();
        QVERIFY(merged.wait(10000));
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY(shown[0].text.contains(QLatin1String("progress-fedcba9876543210.journal")));
        QVERIFY(shown[0].text.contains(QLatin1String("newer version")));
        QCOMPARE(storedGrades(), qint64(3));

        // Forget Progress reaches every computer through the journal.
        answers_ = { true };
        action(QStringLiteral("Forget Progress..."))->trigger();
        QCOMPARE(storedGrades(), qint64(0));
        int forgets = 0;
        QCOMPARE(journalRecords(own, &forgets), 2);
        QCOMPARE(forgets, 1);

        // Stopped: the folder is left as it is, and grades stay here.
        const QStringList files = folderListing(sync);
        folder_->messages.choices = { 1 };
        keeper->keepEntry()->trigger();
        QVERIFY(shown[shown.size() - 2].text.endsWith(
            QLatin1String("[Choose Another Folder...|Stop Keeping Progress There|Cancel]")));
        QVERIFY(keeper->folder().isEmpty() && progressFolder().isEmpty());
        QVERIFY(shown.back().text.contains(QLatin1String("this computer alone")));
        study_->reviewBankAction()->trigger();
        click(w->answerButton);
        QTest::keyClick(w, Qt::Key_3);
        QCOMPARE(storedGrades(), qint64(1));
        QCOMPARE(folderListing(sync), files);
    }
};

QTEST_MAIN(tst_study)
#include "tst_study.moc"
