#include "app/application.h"

#include "about/FrmAbout.h"
#include "app/forms.h"
#include "app/frmIntro.h"
#include "appearance/frmCFonts.h"
#include "appearance/frmWallpaper.h"
#include "quiz/frmFlash.h"

#include <QApplication>

namespace parlova {

void registerForms()
{
    Forms &forms = Forms::instance();
    forms.registerForm(QStringLiteral("frmIntro"), [] { return new frmIntro; });
    forms.registerForm(QStringLiteral("frmFlash"), [] { return frmFlash::load(); });
    forms.registerForm(QStringLiteral("frmWallpaper"), [] { return new frmWallpaper; });
    registerCFontsForm();
    registerAboutForm();
}

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talking Parlova"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setQuitOnLastWindowClosed(true);

    registerForms();
    // The terms window is the first window; nothing else runs before it.
    Forms::instance().open(QStringLiteral("frmIntro"));
    return QApplication::exec();
}

} // namespace parlova
