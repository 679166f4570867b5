// The quiz window with banks of the user's own: named sections on the
// buttons and in the Section menu, each read in its language, the last bank
// reopened at start, and Import Questions... building a bank in the user's
// data folder without writing the program folder.

#include "bank/question_bank.h"
#include "character/character_control.h"
#include "decks/anki_fixture.h"
#include "decks/bank_menu.h"
#include "decks/export_dialog.h"
#include "decks/import_job.h"
#include "decks/user_banks.h"
#include "learning/progress_store.h"
#include "learning/review_session.h"
#include "learning/study.h"
#include "platform/fitted_text.h"
#include "platform/program_folder.h"
#include "platform/temporary_files.h"
#include "platform/window_registry.h"
#include "quiz/quiz_window.h"
#include "support/fake_speech.h"
#include "support/fakes.h"
#include "support/quiz_folder.h"
#include "support/test_character.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

namespace {

const QString kPassword = QStringLiteral("banks pw");

BankSection named(const QString &table, const QString &title, const QString &language, int count)
{
    BankSection s { table, {}, title, language };
    for (int k = 1; k <= count; ++k)
        s.questions.push_back({ k, QStringLiteral("%1 question %2").arg(title).arg(k), QStringLiteral("answer %1").arg(k) });
    return s;
}

// Every file under a folder with its size and time: what "not written" means.
QStringList snapshot(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        out << QStringLiteral("%1 %2 %3").arg(fi.filePath()).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

} // namespace

class tst_bank_sections : public QObject {
    Q_OBJECT

    std::unique_ptr<QuizFolder> folder_;
    QPointer<QuizWindow> window_;

    QString bundled() const { return folder_->bankPath(); }

    QuizWindow *startQuiz()
    {
        folder_->dialog.choose(folder_->character);
        window_ = new QuizWindow;
        window_->runLoadSequence();
        window_->show();
        return window_;
    }

    QStringList shown() const
    {
        QStringList out;
        for (const ShownMessage &m : folder_->messages.messages)
            out << m.text;
        return out;
    }

    QStringList sectionMenu() const
    {
        QStringList out;
        for (const QAction *a : window_->sectionMenu->actions())
            out << a->text();
        return out;
    }

    // Import Questions... on the chosen file, until the import has ended.
    void importAndWait()
    {
        QSignalSpy ended(window_->bankMenu(), &decks::BankMenu::importEnded);
        window_->bankMenu()->importQuestions();
        QVERIFY(ended.wait(60000));
    }

    // The language the character's last words were spoken in.
    QString lastVoice()
    {
        folder_->agent.runUntilDone(window_->character());
        const auto voices = folder_->agent.voices();
        return voices.empty() ? QString() : voices.back().language;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        folder_ = std::make_unique<QuizFolder>(kPassword);
        QVERIFY(folder_->ok());
        writeBank(bundled(), kPassword,
            { named(QStringLiteral("ParlovaA"), {}, {}, 40), named(QStringLiteral("ParlovaB"), {}, {}, 40),
                named(QStringLiteral("ParlovaC"), {}, {}, 40), named(QStringLiteral("ParlovaD"), {}, {}, 40) });
        // Each test starts with no remembered bank and no imported ones.
        QFile::remove(decks::userSettingsFile());
        QDir(decks::userBankFolder()).removeRecursively();
    }

    void cleanup()
    {
        WindowRegistry::instance().closeAll();
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folder_.reset();
        QFile::remove(decks::userSettingsFile());
        QDir(decks::userBankFolder()).removeRecursively();
    }

    // The bundled bank looks as it always did, with a Section menu of A-D.
    void bundledBankUnchanged()
    {
        QuizWindow *w = startQuiz();
        QVERIFY2(shown().isEmpty(), qPrintable(shown().join(u'\n')));
        QCOMPARE(w->sectionButtons[0]->text(), QStringLiteral("Section A"));
        QCOMPARE(w->sectionButtons[3]->text(), QStringLiteral("Section D"));
        QCOMPARE(sectionMenu(), (QStringList { "A", "B", "C", "D" }));
        w->onSectionButtonClicked(1);
        QCOMPARE(fullText(w->sectionBox), QStringLiteral("Section B"));
        QCOMPARE(w->goToList->count(), 40);
        QCOMPARE(lastVoice(), QStringLiteral("en-us"));
        QVERIFY2(shown().isEmpty(), qPrintable(shown().join(u'\n')));
    }

    // A remembered bank of five named sections in four languages: the
    // buttons show the first four, the menu all five; each section is read
    // in its language, and a language without a voice is told once.
    void namedSectionsInTheirLanguages()
    {
        const QString mine = folder_->filePath(QStringLiteral("mine.mdb"));
        writeBank(mine, kPassword,
            { named(QStringLiteral("Section1"), QStringLiteral("Русские & глаголы"), QStringLiteral("ru"), 3),
                named(QStringLiteral("Section2"), QStringLiteral("Deutsch"), QStringLiteral("de-AT"), 2),
                named(QStringLiteral("Section3"), QStringLiteral("Klingon"), QStringLiteral("tlh"), 1),
                named(QStringLiteral("Section4"), QStringLiteral("<b>English</b>"), QStringLiteral("en"), 1),
                named(QStringLiteral("Section5"), QStringLiteral("Fifth"), QStringLiteral("en-GB"), 2) });
        decks::rememberBank(mine, bundled());

        QuizWindow *w = startQuiz();
        QCOMPARE(w->questions.bankFile, mine);
        QCOMPARE(fullText(w->sectionButtons[0]), QStringLiteral("Русские & глаголы"));
        // '&' shows as itself, never as a shortcut's mark.
        QCOMPARE(w->sectionButtons[0]->text(), QStringLiteral("Русские && глаголы"));
        QCOMPARE(w->sectionButtons[3]->text(), QStringLiteral("<b>English</b>"));
        QCOMPARE(sectionMenu(), (QStringList { "Русские && глаголы", "Deutsch", "Klingon", "<b>English</b>", "Fifth" }));

        w->onSectionButtonClicked(0);
        QCOMPARE(fullText(w->sectionBox), QStringLiteral("Русские & глаголы"));
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("Русские & глаголы question 1"));
        QCOMPARE(w->goToList->count(), 3);
        QCOMPARE(lastVoice(), QStringLiteral("ru"));
        w->onSectionButtonClicked(1);
        QCOMPARE(lastVoice(), QStringLiteral("de"));
        QCOMPARE(w->goToList->count(), 2);
        // The timer starts again after a named section's last question.
        w->onAutoNextTimeout();
        QCOMPARE(w->questionNumber->text(), QStringLiteral("2"));
        w->onAutoNextTimeout();
        QCOMPARE(w->questionNumber->text(), QStringLiteral("1"));
        QVERIFY(shown().isEmpty());

        w->onSectionButtonClicked(2);
        w->onSectionButtonClicked(2);
        QCOMPARE(lastVoice(), QStringLiteral("en-us"));
        QCOMPARE(shown(),
            QStringList { "There is no voice for the language \"tlh\" of section \"Klingon\", so the character reads "
                          "it in its own language." });
        w->onSectionButtonClicked(3);
        QCOMPARE(lastVoice(), QStringLiteral("en-us")); // English stays the character's own English
        w->sectionMenu->actions().at(4)->trigger();
        QCOMPARE(fullText(w->sectionBox), QStringLiteral("Fifth"));
        QCOMPARE(lastVoice(), QStringLiteral("en-gb"));
        // Gender, pitch and speed stay the character's in every language.
        const auto voices = folder_->agent.voices();
        for (const SpeechVoice &v : voices) {
            QCOMPARE(v.pitch, voices.front().pitch);
            QCOMPARE(v.wordsPerMinute, voices.front().wordsPerMinute);
            QCOMPARE(v.gender, voices.front().gender);
        }
        QCOMPARE(shown().size(), 1);
    }

    // A section of questions in one language and answers in another: each
    // side is read in its own voice, in the quiz and in a review, and a
    // side without a voice is told once, naming that side.
    void bilingualSectionsReadEachSideInItsVoice()
    {
        const QString mine = folder_->filePath(QStringLiteral("bilingual.mdb"));
        BankSection words = named(QStringLiteral("Section1"), QStringLiteral("Слова"), QStringLiteral("ru"), 2);
        words.answerLanguage = QStringLiteral("en-GB");
        BankSection klingon = named(QStringLiteral("Section2"), QStringLiteral("Klingon"), QStringLiteral("de"), 1);
        klingon.answerLanguage = QStringLiteral("tlh");
        writeBank(mine, kPassword, { words, klingon });
        decks::rememberBank(mine, bundled());
        QuizWindow *w = startQuiz();
        // What the character said since the last look, each with its voice.
        qsizetype seen = 0;
        const auto said = [&] {
            folder_->agent.runUntilDone(w->character());
            const QStringList texts = folder_->agent.spoken();
            const auto voices = folder_->agent.voices();
            QStringList out;
            for (qsizetype k = seen; k < texts.size() && std::size_t(k) < voices.size(); ++k)
                out << voices[std::size_t(k)].language + u' ' + texts[k];
            seen = texts.size();
            return out;
        };
        said();

        w->onSectionButtonClicked(0);
        QCOMPARE(said().mid(1), QStringList { "ru Слова question 1" });
        w->showAnswer();
        QCOMPARE(said(), QStringList { "en-gb answer 1" });
        w->showAnswersBox->setChecked(true);
        w->goToNextQuestion();
        QCOMPARE(said(), (QStringList { "ru Слова question 2", "en-gb answer 2" }));
        QVERIFY2(shown().isEmpty(), qPrintable(shown().join(u'\n')));

        w->showAnswersBox->setChecked(false); // answers on demand again
        w->onSectionButtonClicked(1);
        QCOMPARE(said().mid(1), QStringList { "de Klingon question 1" });
        w->showAnswer();
        QCOMPARE(said(), QStringList { "en-us answer 1" });
        QCOMPARE(shown(),
            QStringList { "There is no voice for the language \"tlh\" of the answers of section \"Klingon\", so "
                          "the character reads them in its own language." });
        w->showAnswer();
        QCOMPARE(said(), QStringList { "en-us answer 1" });
        QCOMPARE(shown().size(), 1);

        // A review of the whole bank while Klingon is open: its first
        // question is of Слова, and so is the answer's voice.
        auto *study = w->findChild<learning::Study *>();
        QVERIFY(study);
        study->setProgressPath(folder_->filePath(QStringLiteral("bilingual-progress.sqlite")));
        study->reviewBankAction()->trigger();
        QVERIFY(study->reviewing());
        const QStringList review = said();
        QVERIFY2(review.contains(QStringLiteral("ru Слова question 1")), qPrintable(review.join(u'\n')));
        w->showAnswer();
        QCOMPARE(said(), QStringList { "en-gb answer 1" });
        QCOMPARE(shown().size(), 1);
    }

    // A remembered bank that is gone or broken is named once, forgotten, and
    // the bundled bank opens.
    void rememberedBankThatFails()
    {
        const QString broken = folder_->filePath(QStringLiteral("broken.mdb"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        decks::rememberBank(broken, bundled());
        QuizWindow *w = startQuiz();
        QCOMPARE(shown().size(), 1);
        QVERIFY2(shown().front().contains(QStringLiteral("broken.mdb")), qPrintable(shown().front()));
        QCOMPARE(w->questions.bankFile, bundled());
        QCOMPARE(decks::startBank(bundled()), bundled());
        QCOMPARE(w->sectionButtons[0]->text(), QStringLiteral("Section A"));
    }

    // Import Questions...: a bank in the user's data folder, the report, the
    // bank opened on its first section and remembered; the program folder is
    // not written. Open Question Bank... goes back to the bundled one.
    // An Anki package with a review history, imported from the menu: the
    // report says what the learner's progress kept, and a review of the
    // whole bank asks the one question that history has made due, not those
    // it scheduled for later.
    void importWithHistory()
    {
        const QString progress = learning::ProgressStore::defaultPath();
        for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(progress + suffix);
        QuizWindow *w = startQuiz();
        const QString source = folder_->filePath(QStringLiteral("import-src/Deutsch.apkg"));
        QDir().mkpath(QFileInfo(source).path());
        using testing::ankiCardId;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 day = 86'400'000;
        const QString de = QStringLiteral("Deutsch");
        testing::writeAnkiPackage(source, testing::AnkiLayout::Anki21,
            { { de, false, { QStringLiteral("der Hund"), QStringLiteral("the dog") }, {},
                  QStringLiteral("gHund") },
                { de, false, { QStringLiteral("die Katze"), QStringLiteral("the cat") }, {},
                    QStringLiteral("gKatze") },
                { de, false, { QStringLiteral("die Maus"), QStringLiteral("the mouse") }, {},
                    QStringLiteral("gMaus") } },
            0,
            { { ankiCardId(0, 0), now - 20 * day, 3, 0 }, { ankiCardId(0, 0), now - 19 * day, 3, 1 },
                { ankiCardId(0, 0), now - 12 * day, 4, 1 }, // known: due in weeks
                { ankiCardId(1, 0), now - 10 * day, 3, 0 }, { ankiCardId(1, 0), now - 5 * day, 3, 1 },
                { ankiCardId(1, 0), now - 3 * day, 1, 1 }, // forgotten: due again
                { ankiCardId(2, 0), now - 2 * day - 5, 0, 4 }, // set by hand: no grade
                { ankiCardId(2, 0), now - 60'000, 3, 0 } }); // learnt a minute ago
        folder_->messages.messages.clear();
        folder_->dialog.choose(source);
        importAndWait();
        QCOMPARE(shown().size(), 1);
        QVERIFY2(shown().front().contains(
                     QStringLiteral("Progress: 7 grades of 3 questions kept from the review history.")),
            qPrintable(shown().front()));
        QCOMPARE(w->questions.bankFile, decks::userBankFolder() + QStringLiteral("/Deutsch.mdb"));

        auto *study = w->findChild<learning::Study *>();
        QVERIFY(study);
        study->reviewWholeBank();
        QVERIFY(study->reviewing());
        QVERIFY(study->session()->current());
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("die Katze"));
        // Kept under the identity the import gave the note.
        QVERIFY(!w->questions.current().identity.isEmpty());
        QCOMPARE(study->session()->current()->key.identity, w->questions.current().identity);
        QCOMPARE(study->session()->remaining(), std::size_t(1));
    }

    void importAndOpen()
    {
        QuizWindow *w = startQuiz();
        const QString source = folder_->filePath(QStringLiteral("import-src/Мои слова.csv"));
        QDir().mkpath(QFileInfo(source).path());
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Question,Answer\nЧто это?,What is it?\nГде?,Where?\n,skipped\n");
        }
        const QStringList before = snapshot(folder_->dir.path());
        folder_->messages.messages.clear();
        folder_->dialog.choose(source);
        importAndWait();

        const QString bank = decks::userBankFolder() + QStringLiteral("/Мои слова.mdb");
        QVERIFY(QFileInfo::exists(bank));
        QCOMPARE(snapshot(folder_->dir.path()), before);
        QCOMPARE(shown().size(), 1);
        QVERIFY2(shown().front().contains(QStringLiteral("1 section, 2 questions")), qPrintable(shown().front()));
        QVERIFY2(shown().front().contains(QStringLiteral("1 with an empty question")), qPrintable(shown().front()));
        QCOMPARE(w->questions.bankFile, bank);
        QCOMPARE(fullText(w->sectionBox), QStringLiteral("Мои слова"));
        QCOMPARE(w->questionText->toPlainText(), QStringLiteral("Что это?"));
        QCOMPARE(lastVoice(), QStringLiteral("ru"));
        QVERIFY(!w->sectionButtons[1]->isVisible());
        QCOMPARE(decks::startBank(bundled()), bank);

        // A failed import names the file and keeps the open bank.
        const QString junk = folder_->filePath(QStringLiteral("import-src/junk.apkg"));
        QFile j(junk);
        QVERIFY(j.open(QIODevice::WriteOnly));
        j.write("junk");
        j.close();
        folder_->dialog.choose(junk);
        importAndWait();
        QVERIFY2(shown().back().contains(QStringLiteral("junk.apkg: it is not a zip file")), qPrintable(shown().back()));
        QCOMPARE(w->questions.bankFile, bank);

        folder_->dialog.choose(bundled());
        w->bankMenu()->chooseBankToOpen();
        QCOMPARE(w->questions.bankFile, bundled());
        QCOMPARE(fullText(w->sectionBox), QStringLiteral("Section A"));
        QCOMPARE(decks::startBank(bundled()), bundled());
    }

    // An import runs on a worker thread while its window names the file and
    // offers Cancel; the quiz answers meanwhile. Cancel leaves nothing: no
    // bank, nothing in the private folder, the open bank as it was.
    void importInTheBackgroundAndCancel()
    {
        QuizWindow *w = startQuiz();
        w->onSectionButtonClicked(0);
        const QString source = folder_->filePath(QStringLiteral("import-src/big.csv"));
        QDir().mkpath(QFileInfo(source).path());
        {
            // Long to read: 16 million rows, each skipped (no question).
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Question,Answer\n" + QByteArray(",a\n").repeated(16'000'000));
        }
        const QString bankBefore = w->questions.bankFile;
        folder_->messages.messages.clear();
        folder_->dialog.choose(source);
        QSignalSpy ended(w->bankMenu(), &decks::BankMenu::importEnded);
        w->bankMenu()->importQuestions();
        QVERIFY(w->bankMenu()->importJob());
        auto *progress = w->findChild<QProgressDialog *>(QStringLiteral("importProgress"));
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->labelText(), QStringLiteral("Importing \"big.csv\"..."));

        // The quiz moves on while the file is read.
        w->goToNextQuestion();
        QCOMPARE(w->questionNumber->text(), QStringLiteral("2"));
        QVERIFY(ended.isEmpty());

        auto *cancel = progress->findChild<QPushButton *>(QStringLiteral("cancelImportButton"));
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(ended.wait(60000));
        QVERIFY(!w->bankMenu()->importJob());
        QCOMPARE(w->questions.bankFile, bankBefore);
        QCOMPARE(QDir(decks::userBankFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(temporary::runFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        QVERIFY2(shown().isEmpty(), qPrintable(shown().join(u'\n')));
    }

    // Imported titles longer than the Section buttons and the label are cut
    // with "…", whole in the tool tip and for a screen reader.
    void longTitlesCutToFit()
    {
        const QString mine = folder_->filePath(QStringLiteral("long.mdb"));
        const QString title = QStringLiteral("Long Answers to the Questions of an Imported Deck, Chapter Ё\u0301 Twelve");
        writeBank(mine, kPassword,
            { named(QStringLiteral("Section1"), title, QStringLiteral("en"), 2),
                named(QStringLiteral("Section2"), QStringLiteral("Short"), QStringLiteral("en"), 2) });
        decks::rememberBank(mine, bundled());
        QuizWindow *w = startQuiz();
        QPushButton *button = w->sectionButtons[0];
        QVERIFY2(button->text().endsWith(QChar(0x2026)), qPrintable(button->text()));
        QVERIFY(title.startsWith(button->text().chopped(1)));
        QCOMPARE(fullText(button), title);
        QCOMPARE(button->accessibleName(), title);
        QVERIFY2(button->toolTip().contains(title), qPrintable(button->toolTip()));
        QCOMPARE(w->sectionButtons[1]->text(), QStringLiteral("Short"));
        QCOMPARE(w->sectionButtons[1]->toolTip(), QString());

        w->onSectionButtonClicked(0);
        QVERIFY2(w->sectionBox->text().endsWith(QChar(0x2026)), qPrintable(w->sectionBox->text()));
        QVERIFY(title.startsWith(w->sectionBox->text().chopped(1)));
        QCOMPARE(w->sectionBox->accessibleName(), QStringLiteral("Section: ") + title);
        QVERIFY2(w->sectionBox->toolTip().contains(title), qPrintable(w->sectionBox->toolTip()));
        // Wider, it fits whole again.
        QVERIFY(w->sectionBox->isVisible());
        const int wide = w->sectionBox->fontMetrics().horizontalAdvance(title) + 40;
        w->sectionBox->resize(wide, w->sectionBox->height());
        QCOMPARE(w->sectionBox->width(), wide);
        QCOMPARE(w->sectionBox->text(), title);
        QCOMPARE(w->sectionBox->accessibleName(), QStringLiteral("Section"));
    }
    // Export Questions... writes the bank the window has open, read through
    // the window's own source (its password, every section in its order,
    // titles and languages), and tells where; the program folder is not
    // written.
    void exportTheOpenBank()
    {
        QuizWindow *w = startQuiz();
        QTemporaryDir mine;
        const QString bank = mine.filePath(QStringLiteral("Vocabulary.mdb"));
        writeBank(bank, kPassword,
            { named(QStringLiteral("Verbs"), QStringLiteral("Глаголы"), QStringLiteral("ru"), 3),
                named(QStringLiteral("Nouns"), QStringLiteral("Nouns"), QStringLiteral("en"), 2) });
        QVERIFY(w->openBank(bank));
        const QStringList programFolder = snapshot(QFileInfo(bundled()).path());

        const QString target = mine.filePath(QStringLiteral("exported"));
        w->bankMenu()->chooseExport = [&](QWidget *, const QString &title) -> std::optional<decks::ExportChoice> {
            if (title != QLatin1String("Vocabulary"))
                return std::nullopt;
            return decks::ExportChoice { decks::ExportFormat::CsvFolder, false, target };
        };
        QSignalSpy ended(w->bankMenu(), &decks::BankMenu::exportEnded);
        w->bankMenu()->exportQuestions();
        QVERIFY(ended.wait(60000));
        QVERIFY2(shown().back().contains(QStringLiteral("Exported 5 questions to \"%1\"").arg(QDir::toNativeSeparators(target))),
            qPrintable(shown().back()));
        QFile verbs(target + QStringLiteral("/Verbs.csv"));
        QVERIFY(verbs.open(QIODevice::ReadOnly));
        QCOMPARE(verbs.readAll(),
            QStringLiteral("ID,Question,Answer\n1,Глаголы question 1,answer 1\n2,Глаголы question 2,answer 2\n3,Глаголы "
                           "question 3,answer 3\n")
                .toUtf8());
        QFile sections(target + QStringLiteral("/sections.txt"));
        QVERIFY(sections.open(QIODevice::ReadOnly));
        const QString listed = QString::fromUtf8(sections.readAll());
        QVERIFY2(listed.contains(QStringLiteral("Verbs,Глаголы,ru\nNouns,Nouns,en\n")), qPrintable(listed));
        QCOMPARE(snapshot(QFileInfo(bundled()).path()), programFolder);
    }
};

QTEST_MAIN(tst_bank_sections)
#include "tst_bank_sections.moc"
