// parlova-screenshots OUTDIR [PROGRAM_DIR]
//
// Opens every registered window of the program headless, as a user would
// meet it right after opening, and writes OUTDIR/<window>.png: terms,
// quiz-waiting (the quiz window before a section is chosen), quiz
// (the bundled character loaded, Section A open) and each side window that
// the program registers. The file dialog picks the bundled character; sound
// goes to the silent sink; message boxes are written to stderr.

#include "app/application.h"
#include "appearance/fonts_colors_window.h"
#include "appearance/wallpaper_window.h"
#include "character/character_control.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "quiz/quiz_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTextStream>
#include <QThread>

using namespace parlova;

namespace {

class BundledCharacterDialog final : public FileDialogBackend {
public:
    std::optional<QString> getOpenFileName(QWidget *, const FileDialogRequest &request) override
    {
        const QDir chars(request.initDir);
        const QStringList files = chars.entryList({ QStringLiteral("*.acs") }, QDir::Files, QDir::Name);
        if (files.isEmpty()) {
            QTextStream(stderr) << "parlova-screenshots: no character file in " << request.initDir << "\n";
            return std::nullopt;
        }
        return chars.absoluteFilePath(files.constFirst());
    }
};

class StderrMessageBoxes final : public MessageBoxes {
public:
    void ok(QWidget *, const QString &title, const QString &text) override
    {
        QTextStream(stderr) << "parlova-screenshots: message box \"" << title << "\": " << text << "\n";
    }
    int choose(QWidget *, const QString &title, const QString &text, const QStringList &buttons) override
    {
        QTextStream(stderr) << "parlova-screenshots: message box \"" << title << "\": " << text << " ["
                            << buttons.join(QLatin1Char('|')) << "]\n";
        return int(buttons.size()) - 1;
    }
};

// Lets the event loop run for a while: layouts settle, the character's
// showing animation plays out.
void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The window's client area with, for the quiz window, the character's own
// window drawn where it stands over it.
QImage picture(QWidget *window)
{
    QImage image = window->grab().toImage();
    if (auto *quiz = qobject_cast<QuizWindow *>(window)) {
        AgentCharacter *character = quiz->character();
        QWidget *own = character ? character->characterWindow() : nullptr;
        if (own && own->isVisible()) {
            QPainter painter(&image);
            const QPoint offset = own->geometry().topLeft() - window->mapToGlobal(QPoint(0, 0));
            painter.drawPixmap(offset, own->grab());
        }
    }
    return image;
}

bool save(QWidget *window, const QDir &out, const QString &name)
{
    const QString file = out.filePath(name + QStringLiteral(".png"));
    if (!window || !picture(window).save(file)) {
        QTextStream(stderr) << "parlova-screenshots: could not write " << file << "\n";
        return false;
    }
    QTextStream(stdout) << file << "\n";
    return true;
}

// The headless platform says, for every window, which window-system
// features it lacks; that is no news here.
void quietPlatform(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    QTextStream(stderr) << (type == QtDebugMsg ? "" : "parlova-screenshots: ") << message << "\n";
}

// What a user would do next in a side window, and the quiz window after it:
// a background pick (LightPink), a text pick (DarkSlateGray) and Bold in the
// fonts window; tile 23 in the wallpaper window.
void afterOpening(QWidget *window, QuizWindow *quiz, const QDir &out, bool &ok)
{
    if (auto *fonts = qobject_cast<FontsColorsWindow *>(window)) {
        fonts->onPaletteMouseUp(Qt::LeftButton, {}, 13.5, 12.5);
        fonts->foreColorOption->click();
        fonts->onPaletteMouseUp(Qt::LeftButton, {}, 1.5, 3.5);
        fonts->styleButtons[0]->click();
        settle(200);
        ok &= save(fonts, out, QStringLiteral("fonts-colours-picked"));
        ok &= save(quiz, out, QStringLiteral("quiz-styled"));
    } else if (auto *wallpaper = qobject_cast<WallpaperWindow *>(window)) {
        wallpaper->chooseTile(23);
        settle(200);
        ok &= save(quiz, out, QStringLiteral("quiz-wallpaper23"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("PARLOVA_AUDIO", "silent");
    qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: parlova-screenshots OUTDIR [PROGRAM_DIR]\n";
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.absolutePath())) {
        QTextStream(stderr) << "parlova-screenshots: cannot create " << args.at(1) << "\n";
        return 1;
    }
    if (args.size() > 2)
        setProgramFolder(QDir(args.at(2)).absolutePath());
    FileDialogBackend::setCurrent(std::make_unique<BundledCharacterDialog>());
    MessageBoxes::setCurrent(std::make_unique<StderrMessageBoxes>());

    registerWindows();
    WindowRegistry &registry = WindowRegistry::instance();
    bool ok = true;

    registry.open(QStringLiteral("terms"));
    settle(300);
    ok &= save(registry.find(QStringLiteral("terms")), out, QStringLiteral("terms"));

    auto *quiz = qobject_cast<QuizWindow *>(registry.open(QStringLiteral("quiz")));
    settle(1500);
    ok &= save(quiz, out, QStringLiteral("quiz-waiting"));
    if (quiz) {
        quiz->onSectionButtonClicked(0);
        settle(1500);
        ok &= save(quiz, out, QStringLiteral("quiz"));
    }

    for (const char *name : { "fonts-colours", "wallpaper", "about" }) {
        const QString form = QString::fromLatin1(name);
        if (!registry.isRegistered(form))
            continue;
        QWidget *window = registry.open(form);
        settle(300);
        ok &= save(window, out, form);
        afterOpening(window, quiz, out, ok);
        registry.close(form);
    }

    registry.closeAll();
    settle(50);
    return ok ? 0 : 1;
}
