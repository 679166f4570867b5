// parlova-screenshots OUTDIR [PROGRAM_DIR]
//
// Opens every registered window of the program headless, as a user would
// meet it right after opening, and writes OUTDIR/<form>.png: frmIntro,
// frmFlash-waiting (the quiz window before a section is chosen), frmFlash
// (the bundled character loaded, Section A open) and each side window that
// the program registers. The file dialog picks the bundled character; sound
// goes to the silent sink; message boxes are written to stderr.

#include "app/application.h"
#include "app/forms.h"
#include "character/my_agent.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "appearance/frmCFonts.h"
#include "appearance/frmWallpaper.h"
#include "quiz/frmFlash.h"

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
    if (auto *quiz = qobject_cast<frmFlash *>(window)) {
        AgentCharacter *character = quiz->CurrentCharacter();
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
void afterOpening(QWidget *window, frmFlash *quiz, const QDir &out, bool &ok)
{
    if (auto *fonts = qobject_cast<frmCFonts *>(window)) {
        fonts->Picture2_MouseUp(Qt::LeftButton, {}, 13.5, 12.5);
        fonts->Option1[1]->click();
        fonts->Picture2_MouseUp(Qt::LeftButton, {}, 1.5, 3.5);
        fonts->cmdAction[0]->click();
        settle(200);
        ok &= save(fonts, out, QStringLiteral("frmCFonts-picked"));
        ok &= save(quiz, out, QStringLiteral("frmFlash-styled"));
    } else if (auto *wallpaper = qobject_cast<frmWallpaper *>(window)) {
        wallpaper->Picture_Click(23);
        settle(200);
        ok &= save(quiz, out, QStringLiteral("frmFlash-wallpaper23"));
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

    registerForms();
    Forms &forms = Forms::instance();
    bool ok = true;

    forms.open(QStringLiteral("frmIntro"));
    settle(300);
    ok &= save(forms.find(QStringLiteral("frmIntro")), out, QStringLiteral("frmIntro"));

    auto *quiz = qobject_cast<frmFlash *>(forms.open(QStringLiteral("frmFlash")));
    settle(1500);
    ok &= save(quiz, out, QStringLiteral("frmFlash-waiting"));
    if (quiz) {
        quiz->Command1_Click();
        settle(1500);
        ok &= save(quiz, out, QStringLiteral("frmFlash"));
    }

    for (const char *name : { "frmCFonts", "frmWallpaper", "FrmAbout" }) {
        const QString form = QString::fromLatin1(name);
        if (!forms.isRegistered(form))
            continue;
        QWidget *window = forms.open(form);
        settle(300);
        ok &= save(window, out, form);
        afterOpening(window, quiz, out, ok);
        forms.close(form);
    }

    forms.closeAll();
    settle(50);
    return ok ? 0 : 1;
}
