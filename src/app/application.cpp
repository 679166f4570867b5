#include "app/application.h"

#include "about/FrmAbout.h"
#include "decks/user_banks.h"
#include "app/forms.h"
#include "app/frmIntro.h"
#include "app/launch/first_paint.h"
#include "appearance/frmCFonts.h"
#include "appearance/frmWallpaper.h"
#include "platform/program_folder.h"
#include "quiz/frmFlash.h"
#include "quiz/store/bank_prefetch.h"
#include "quiz/store/question_bank.h"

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

void startBankPrefetch()
{
    bankPrefetch::start(decks::startBank(storeDatabaseName()), storePassword());
}

QWidget *openTermsWindow()
{
    // The terms window is the first window; nothing else runs before it.
    QWidget *intro = Forms::instance().open(QStringLiteral("frmIntro"));
    // While the user reads the terms, the question bank's key derivation
    // runs on a worker thread, so Yes does not wait for it. It starts once
    // the terms are on screen, so it never delays them.
    if (intro)
        intro->installEventFilter(new AfterFirstPaint(intro, startBankPrefetch));
    return intro;
}

} // namespace parlova
