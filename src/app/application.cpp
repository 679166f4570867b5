#include "app/application.h"

#include "about/about_window.h"
#include "app/launch/first_paint.h"
#include "app/terms_window.h"
#include "appearance/fonts_colors_window.h"
#include "appearance/wallpaper_window.h"
#include "bank/bank_prefetch.h"
#include "bank/question_bank.h"
#include "decks/user_banks.h"
#include "editor/question_editor.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "quiz/quiz_window.h"

namespace parlova {

void registerWindows()
{
    WindowRegistry &registry = WindowRegistry::instance();
    registry.registerWindow(QStringLiteral("terms"), [] { return new TermsWindow; });
    registry.registerWindow(QStringLiteral("quiz"), [] { return QuizWindow::load(); });
    registry.registerWindow(QStringLiteral("wallpaper"), [] { return new WallpaperWindow; });
    registerFontsColorsWindow();
    registerAboutWindow();
    // File > "Edit Questions...": the editor opens on the quiz's bank and
    // place, and the quiz follows every save.
    QuizWindow::setQuestionEditorHook([](QuizWindow *quiz) {
        QPointer<QuizWindow> follower(quiz);
        editor::QuestionEditor *questionEditor = editor::openQuestionEditor(
            { quiz->questions.bankFile, connectPassword(quiz->questions.connectString).value_or(QString()),
                quiz->openSectionTable().isEmpty() && !quiz->bankSections().sections.empty()
                    ? quiz->bankSections().sections.front().table
                    : quiz->openSectionTable(),
                quiz->openQuestionRow() },
            [follower](const QString &file, const editor::RowAfterSave &rowAfter) {
                if (follower)
                    follower->followSavedBank(file, rowAfter);
            });
        // Exit closes the editor too (asking first about unsaved changes).
        QObject::connect(quiz, &QObject::destroyed, questionEditor, &QWidget::close, Qt::UniqueConnection);
    });
}

void startBankPrefetch()
{
    bankPrefetch::start(decks::startBank(bundledBankFile()), storePassword());
}

QWidget *openTermsWindow()
{
    // The terms window is the first window; nothing else runs before it.
    QWidget *intro = WindowRegistry::instance().open(QStringLiteral("terms"));
    // While the user reads the terms, the question bank's key derivation
    // runs on a worker thread, so Yes does not wait for it. It starts once
    // the terms are on screen, so it never delays them.
    if (intro)
        intro->installEventFilter(new AfterFirstPaint(intro, startBankPrefetch));
    return intro;
}

} // namespace parlova
