#include "about/about_window.h"
#include "platform/colors.h"
#include "platform/web_links.h"
#include "platform/window_registry.h"
#include "support/fakes.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

namespace {

const QString kForm = QStringLiteral("about");

QStringList yellowLinks(const AboutWindow &about)
{
    QStringList names;
    for (const QLabel *label : about.linkLabels()) {
        const std::uint32_t color = AboutWindow::foreColor(label);
        if (color == AboutWindow::kHoverColor)
            names << label->objectName();
        else if (color != AboutWindow::kLinkColor)
            names << label->objectName() + QStringLiteral("=?");
    }
    return names;
}

// Lets deferred deletions of closed windows run.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class tst_about : public QObject {
    Q_OBJECT

private:
    AboutWindow *openAbout()
    {
        auto *about = qobject_cast<AboutWindow *>(WindowRegistry::instance().open(kForm));
        if (about && !QTest::qWaitForWindowExposed(about))
            return nullptr;
        return about;
    }

    // Moves the pointer as the user would: the window system hands the move
    // to whatever lies under the point.
    static void moveOver(AboutWindow *about, const QString &target)
    {
        if (target == QLatin1String("Form")) {
            // The top-left corner of the client area is bare surface.
            QVERIFY(about->childAt(4, 4) == nullptr);
            QTest::mouseMove(about, QPoint(4, 4));
            return;
        }
        auto *control = about->findChild<QWidget *>(target);
        QVERIFY2(control, qPrintable(target));
        QTest::mouseMove(control, control->rect().center());
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        registerAboutWindow();
    }

    void cleanup()
    {
        WindowRegistry::instance().closeAll();
        flushDeletes();
    }

    // Only web and mail addresses ever reach the shell, and every link of the
    // table is one that the shell layer lets through.
    void linkTableAddresses()
    {
        QSet<QString> seen;
        for (const links::LinkAddress &entry : links::kLinkTable) {
            const QString address = links::address(entry.link);
            QVERIFY2(isLaunchableAddress(address), qPrintable(address));
            const QString scheme = QUrl(address).scheme();
            QVERIFY(scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
            if (address.contains(QLatin1String("zentra")))
                QVERIFY2(QUrl(address).host().endsWith(QLatin1String(".example"))
                        || address.endsWith(QLatin1String("@zentra.example")),
                    qPrintable(address));
            QVERIFY2(!seen.contains(address), qPrintable(address));
            seen.insert(address);
        }
        QCOMPARE(links::address(links::Link::AuthorMail),
            QStringLiteral("mailto:") + QString::fromUtf8(links::kAuthorEmail.data()));
    }

    void links_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("fromQuizWindow");
        QTest::addColumn<QString>("address");
        const auto home = QStringLiteral("https://www.zentra.example/");
        QTest::newRow("homePageBadge") << "homePageBadge" << false << home;
        QTest::newRow("homePageLink") << "homePageLink" << false << home;
        QTest::newRow("feedbackLink") << "feedbackLink" << false << "mailto:author@zentra.example";
        QTest::newRow("characterSiteOneLink") << "characterSiteOneLink" << false << "https://ring.tmafe.com/";
        QTest::newRow("microsoftAgentLink")
            << "microsoftAgentLink" << false
            << "https://learn.microsoft.com/windows/win32/lwef/microsoft-agent";
        QTest::newRow("characterSiteTwoLink") << "characterSiteTwoLink" << false << "https://tmafe.com/";
        QTest::newRow("ZentraBrainDumps")
            << "ZentraBrainDumps" << true << "https://www.zentra.example/braindumps/search";
        QTest::newRow("ZentraBook") << "ZentraBook" << true << "https://www.zentra.example/book";
    }
    void links()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, fromQuizWindow);
        QFETCH(QString, address);
        ScopedShellLog shell;

        QWidget *expectedWindow = nullptr;
        QWidget quizWindow;
        AboutWindow *about = nullptr;
        if (fromQuizWindow) {
            expectedWindow = &quizWindow;
            if (trigger == QLatin1String("ZentraBrainDumps"))
                links::openBrainDumpsSearch(&quizWindow);
            else
                links::openZentraBook(&quizWindow);
        } else {
            about = openAbout();
            QVERIFY(about);
            expectedWindow = about;
            auto *control = about->findChild<QLabel *>(trigger);
            QVERIFY(control);
            // Highlight one link first: a click must leave highlighting alone.
            about->onFeedbackLinkMouseMove();
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        }

        QCOMPARE(shell.requests.size(), std::size_t { 1 });
        const ShellRequest &request = shell.requests.front();
        QCOMPARE(request.window, expectedWindow);
        QCOMPARE(request.verb, QStringLiteral("open"));
        QCOMPARE(request.file, address);
        QCOMPARE(request.parameters, QString());
        QCOMPARE(request.directory, QString());
        QCOMPARE(request.showCommand, 1);

        if (about) {
            QVERIFY(WindowRegistry::instance().isLoaded(kForm));
            QVERIFY(about->isVisible());
            QCOMPARE(yellowLinks(*about), QStringList { QStringLiteral("feedbackLink") });
        }
    }

    // A double click opens its link once, as a single click does.
    void doubleClickOpensOnce()
    {
        ScopedShellLog shell;
        AboutWindow *about = openAbout();
        QVERIFY(about);
        // Through the window, so that the toolkit makes the double click out
        // of two clicks as it does for the user (press, release, press,
        // double click, release).
        const QPoint onLabel = about->characterSiteOneLink->geometry().center();
        QTest::mouseDClick(about->windowHandle(), Qt::LeftButton, {}, onLabel);
        QCOMPARE(shell.requests.size(), std::size_t { 1 });
        QTest::mouseClick(about->windowHandle(), Qt::LeftButton, {}, onLabel);
        QCOMPARE(shell.requests.size(), std::size_t { 2 });
        QCOMPARE(shell.requests.back().file, links::address(links::Link::CharacterSiteOne));
    }

    // What a link label shows is the address it opens, except characterSiteTwoLink, whose
    // caption names another page of the site it opens.
    void captionsAndAddresses()
    {
        AboutWindow about;
        QCOMPARE(about.homePageLink->text(), QStringLiteral("Home Page    https://www.zentra.example/"));
        QCOMPARE(about.feedbackLink->text(), QStringLiteral("Email: author@zentra.example"));
        QCOMPARE(about.microsoftAgentLink->text(), links::address(links::Link::MicrosoftAgent));
        QCOMPARE(about.characterSiteOneLink->text(), links::address(links::Link::CharacterSiteOne));
        QVERIFY(about.characterSiteTwoLink->text() != links::address(links::Link::CharacterSiteTwo));
        QCOMPARE(about.downloadsHeading->text(),
            QStringLiteral("Download Charatures and Supported Files from these sites:-"));
        QCOMPARE(about.productName->text(), QStringLiteral("Talking Parlova 1.0"));
        QVERIFY(about.rightsNotice->text().contains(QLatin1String("Zentra")));
    }

    void hover_data()
    {
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QStringList>("yellow");
        QTest::newRow("label to label") << QStringList { "homePageLink", "feedbackLink" }
                                        << QStringList { "homePageLink", "feedbackLink" };
        QTest::newRow("label to plain label") << QStringList { "microsoftAgentLink", "downloadsHeading" }
                                              << QStringList { "microsoftAgentLink" };
        QTest::newRow("label to picture") << QStringList { "characterSiteTwoLink", "homePageBadge" }
                                          << QStringList { "characterSiteTwoLink" };
        QTest::newRow("label to logo")
            << QStringList { "homePageLink", "logo" } << QStringList { "homePageLink" };
        QTest::newRow("label to button")
            << QStringList { "characterSiteOneLink", "okButton" } << QStringList { "characterSiteOneLink" };
        QTest::newRow("all five across controls")
            << QStringList { "homePageLink", "rightsNotice", "feedbackLink", "authorCredit",
                   "downloadsHeading", "microsoftAgentLink", "characterSiteOneLink", "characterSiteTwoLink",
                   "homePageBadge" }
            << QStringList { "homePageLink", "feedbackLink", "characterSiteOneLink", "microsoftAgentLink",
                   "characterSiteTwoLink" };
        QTest::newRow("back to the bare surface") << QStringList { "homePageLink", "feedbackLink",
            "characterSiteOneLink", "microsoftAgentLink", "characterSiteTwoLink", "authorCredit", "Form" }
                                                  << QStringList {};
        QTest::newRow("surface then label")
            << QStringList { "microsoftAgentLink", "Form", "feedbackLink" } << QStringList { "feedbackLink" };
        QTest::newRow("plain controls only")
            << QStringList { "productName", "logo", "okButton" } << QStringList {};
    }
    void hover()
    {
        QFETCH(QStringList, moves);
        QFETCH(QStringList, yellow);
        AboutWindow *about = openAbout();
        QVERIFY(about);
        QCOMPARE(yellowLinks(*about), QStringList {});
        for (const QString &target : moves) {
            moveOver(about, target);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(yellowLinks(*about), yellow);
    }

    // The bare surface whitens the five links in their fixed order.
    void whiteningOrder()
    {
        struct Recorder : QObject {
            QStringList order;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::PaletteChange)
                    order << watched->objectName();
                return false;
            }
        } recorder;
        AboutWindow about;
        // Highlight in another order than the whitening order.
        about.onCharacterSiteTwoLinkMouseMove();
        about.onHomePageLinkMouseMove();
        about.onMicrosoftAgentLinkMouseMove();
        about.onFeedbackLinkMouseMove();
        about.onCharacterSiteOneLinkMouseMove();
        for (QLabel *label : about.linkLabels())
            label->installEventFilter(&recorder);
        about.onWindowMouseMove();
        QCOMPARE(recorder.order,
            (QStringList { "homePageLink", "feedbackLink", "characterSiteOneLink", "microsoftAgentLink",
                "characterSiteTwoLink" }));
        QCOMPARE(yellowLinks(about), QStringList {});
    }

    void singleInstance()
    {
        AboutWindow *first = openAbout();
        QVERIFY(first);
        first->onHomePageLinkMouseMove();
        AboutWindow *second = openAbout();
        QCOMPARE(second, first);
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<AboutWindow *>(w) != nullptr;
        QCOMPARE(count, 1);
        // Bringing it forward does not reset it.
        QCOMPARE(yellowLinks(*second), QStringList { QStringLiteral("homePageLink") });
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "OK";
        QTest::newRow("close box") << "close box";
        QTest::newRow("shut-down path") << "registry";
    }
    void closing()
    {
        QFETCH(QString, how);
        QPointer<AboutWindow> about = openAbout();
        QVERIFY(about);
        about->onHomePageLinkMouseMove();
        about->onCharacterSiteTwoLinkMouseMove();
        if (how == QLatin1String("OK"))
            QTest::mouseClick(about->okButton, Qt::LeftButton);
        else if (how == QLatin1String("close box"))
            about->close();
        else
            WindowRegistry::instance().close(kForm);
        QVERIFY(!WindowRegistry::instance().isLoaded(kForm));
        flushDeletes();
        QVERIFY(about.isNull());

        // Opening again loads a fresh window in its stored look: all white.
        AboutWindow *again = openAbout();
        QVERIFY(again);
        QCOMPARE(yellowLinks(*again), QStringList {});
        for (QLabel *label : again->linkLabels())
            QCOMPARE(AboutWindow::foreColor(label), AboutWindow::kLinkColor);
    }

    // The opener stays usable, and the about window outlives it (the terms
    // window is replaced by the quiz window while the about window is open).
    void outlivesItsOpener()
    {
        auto opener = std::make_unique<QWidget>();
        opener->resize(400, 300);
        opener->show();
        QVERIFY(QTest::qWaitForWindowExposed(opener.get()));
        opener->activateWindow();
        QPointer<AboutWindow> about = openAbout();
        QVERIFY(about);
        QCOMPARE(about->parentWidget(), nullptr);
        QCOMPARE(about->windowModality(), Qt::NonModal);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(opener->isEnabled());

        opener->close();
        opener.reset();
        flushDeletes();
        QVERIFY(!about.isNull());
        QVERIFY(about->isVisible());
        QVERIFY(WindowRegistry::instance().isLoaded(kForm));
    }

    void look_data()
    {
        QTest::addColumn<double>("twipsPerPixel");
        QTest::newRow("96 dpi") << 15.0;
        QTest::newRow("120 dpi") << 12.0;
    }
    void look()
    {
        QFETCH(double, twipsPerPixel);
        ScopedScreenMetrics metrics(twipsPerPixel, twipsPerPixel);
        AboutWindow about;
        QCOMPARE(about.windowTitle(), QStringLiteral("Talking Parlova 1.0"));
        QCOMPARE(about.size(), QSize(qRound(4905 / twipsPerPixel), qRound(5490 / twipsPerPixel)));
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        // Pictures fit their pictures; everything lies inside the client area.
        QCOMPARE(about.logo->size(), QSize(96, 29));
        QCOMPARE(about.homePageBadge->size(), QSize(120, 19));
        QCOMPARE(about.logo->pos(), QPoint(qRound(1845 / twipsPerPixel), qRound(135 / twipsPerPixel)));
        QCOMPARE(about.okButton->geometry(),
            QRect(qRound(1815 / twipsPerPixel), qRound(5040 / twipsPerPixel), qRound(1200 / twipsPerPixel),
                qRound(300 / twipsPerPixel)));
        for (const QWidget *control : about.findChildren<QWidget *>()) {
            QVERIFY2(about.rect().contains(control->geometry()), qPrintable(control->objectName()));
        }

        const std::array plain { about.authorCredit, about.rightsNotice, about.productName,
            about.downloadsHeading };
        for (const QLabel *label : plain) {
            QCOMPARE(label->size(), label->sizeHint());
            QVERIFY(!label->font().underline());
            QCOMPARE(AboutWindow::foreColor(label), AboutWindow::kLinkColor);
            QCOMPARE(colorValue(label->palette().color(QPalette::Window)), AboutWindow::kBoxColor);
            QVERIFY(label->autoFillBackground());
        }
        for (const QLabel *label : about.linkLabels()) {
            QCOMPARE(label->size(), label->sizeHint());
            QVERIFY(label->font().underline());
            QCOMPARE(label->font().pointSizeF(), 8.25);
            QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
            QCOMPARE(colorValue(label->palette().color(QPalette::Window)), AboutWindow::kBoxColor);
        }
        QCOMPARE(about.homePageBadge->cursor().shape(), Qt::ArrowCursor);

        QCOMPARE(about.characterSiteOneLink->toolTip(),
            QStringLiteral("Click here to Download other non Microsoft Charatures and support files"));
        QCOMPARE(about.microsoftAgentLink->toolTip(),
            QStringLiteral("Click here to Download Microsoft Charatures and support files"));
        QVERIFY(about.homePageLink->toolTip().contains(QLatin1String("Zentra")));
        QVERIFY(about.feedbackLink->toolTip().contains(QLatin1String("Talking Parlova team")));
        QVERIFY(about.characterSiteTwoLink->toolTip().isEmpty());
        QVERIFY(about.homePageBadge->toolTip().isEmpty());
    }

    // The window is covered with the terms window's 100 x 100 tile, and the
    // controls draw over it.
    void tiledBackground()
    {
        ScopedScreenMetrics metrics(15, 15);
        const QImage tile = storedRawPicture(QStringLiteral(":/tiles/intro.rgb")).toImage();
        QCOMPARE(tile.size(), QSize(100, 100));
        AboutWindow about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const QImage shown = about.grab().toImage();
        for (const QPoint at : { QPoint(4, 4), QPoint(104, 4), QPoint(4, 350), QPoint(304, 250) }) {
            QVERIFY(about.childAt(at) == nullptr);
            QCOMPARE(shown.pixelColor(at), tile.pixelColor(at.x() % 100, at.y() % 100));
        }
        const QPoint onLogo = about.logo->geometry().topLeft() + QPoint(40, 14);
        QCOMPARE(shown.pixelColor(onLogo), AboutWindow::makerLogo().toImage().pixelColor(40, 14));
    }

    void boltPointer()
    {
        for (int size : { 32, 16 }) {
            const QImage bolt = AboutWindow::lightningBolt(size).toImage();
            QCOMPARE(bolt.size(), QSize(size, size));
            QCOMPARE(bolt.pixelColor(0, 0).alpha(), 0);
            int yellow = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    yellow += bolt.pixelColor(x, y) == QColor(255, 255, 0);
            QVERIFY2(yellow > size * size / 12, qPrintable(QString::number(yellow)));
        }
    }
};

QTEST_MAIN(tst_about)
#include "tst_about.moc"
