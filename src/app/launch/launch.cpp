// The program's start: the terms window first, from the program's own file;
// the windows module (see windows_module.h) a moment after the terms have
// painted, or at once when the user asks for one of its windows sooner.

#include "app/launch/launch.h"
#include "access/return_presses_button.h"
#include "app/launch/first_paint.h"
#include "app/launch/windows_module.h"
#include "app/terms_window.h"
#include "platform/message_box.h"
#include "platform/temporary_files.h"
#include "platform/user_settings.h"
#include "platform/window_registry.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <optional>

namespace parlova {

namespace {

// For start-up measurements only: with PARLOVA_EXIT_AFTER_FIRST_PAINT set,
// the program ends as soon as the terms window has painted once.
class ExitAfterFirstPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ { false };
};

// Loads the windows module once; later calls give the first result.
class Windows {
public:
    // True when the module's windows are registered.
    bool load()
    {
        if (!error_) {
            const QString path
                = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(kWindowsModuleFile));
            error_ = loadWindowsModule(path);
        }
        return error_->isEmpty();
    }

    // Loads the module for a window the user asked for; when it cannot be
    // loaded the user is told why, once.
    void loadFor(const QString &)
    {
        if (load() || told_)
            return;
        told_ = true;
        showMessage(WindowRegistry::instance().find(QStringLiteral("terms")), *error_);
    }

    // True when loading was tried and failed; error() then says why.
    bool failed() const { return error_ && !error_->isEmpty(); }
    QString error() const { return error_.value_or(QString()); }

private:
    std::optional<QString> error_;
    bool told_ { false };
};

} // namespace

int runProgram(int argc, char **argv)
{
    // Temporary files (an import's unpacked collection) go with the run
    // however it ends; a run that died left its folder to this one.
    temporary::cleanUpOnSignals();
    temporary::removeAbandonedRunFolders();
    QApplication app(argc, argv);
    // Once the windows are gone (an import running at the end is cancelled
    // and waited for as its window goes), the run's folder goes too.
    qAddPostRoutine(temporary::removeRunFolder);
    QApplication::setApplicationName(QStringLiteral("Talking Parlova"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setQuitOnLastWindowClosed(true);
    // Before anything reads the user's settings (opening the bank ahead
    // reads the last one): a file far past any settings is set aside.
    const QString settingsNotice = setAsideOversizedSettings();

    Windows windows;
    WindowRegistry &registry = WindowRegistry::instance();
    registry.registerWindow(QStringLiteral("terms"), [] { return new TermsWindow; });
    registry.setResolver([&windows](const QString &name) { windows.loadFor(name); });
    installReturnPressesButtons(&app);

    // The terms window is the first window; nothing else runs before it.
    QWidget *intro = registry.open(QStringLiteral("terms"));
    if (!settingsNotice.isEmpty() && intro) {
        std::fprintf(stderr, "talking-parlova: %s\n", qPrintable(settingsNotice));
        QTimer::singleShot(0, intro, [intro, settingsNotice] { showMessage(intro, settingsNotice); });
    }
    if (intro && qEnvironmentVariableIsSet("PARLOVA_EXIT_AFTER_FIRST_PAINT")) {
        intro->installEventFilter(new ExitAfterFirstPaint(intro));
    } else if (intro) {
        // While the user reads the terms: the module loads, and it starts
        // opening the question bank, so Yes waits for neither. For
        // measurements, PARLOVA_EXIT_AFTER_WINDOWS_LOADED ends the run there,
        // with 0 when the windows loaded and 1 (the cause on standard error)
        // when not.
        const bool exitAfterLoad = qEnvironmentVariableIsSet("PARLOVA_EXIT_AFTER_WINDOWS_LOADED");
        intro->installEventFilter(new AfterFirstPaint(intro, [&windows, exitAfterLoad] {
            const bool loaded = windows.load();
            if (!exitAfterLoad)
                return;
            if (!loaded)
                std::fprintf(stderr, "talking-parlova: %s\n", qPrintable(windows.error()));
            QCoreApplication::exit(loaded ? 0 : 1);
        }));
    }
    const int rc = QApplication::exec();
    registry.setResolver({});
    // A run that could not load its windows did not do what it was started
    // for, whichever way it ended.
    return windows.failed() ? 1 : rc;
}

} // namespace parlova
