#include "about/FrmAbout.h"
#include "about/links.h"
#include "app/forms.h"
#include "platform/colors.h"
#include "support/fakes.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace parlova;
using namespace parlova::testing;

namespace {

const QString kForm = QStringLiteral("FrmAbout");

QStringList yellowLinks(const FrmAbout &about)
{
    QStringList names;
    for (const QLabel *label : about.linkLabels()) {
        const std::uint32_t color = FrmAbout::foreColor(label);
        if (color == FrmAbout::kHoverColor)
            names << label->objectName();
        else if (color != FrmAbout::kLinkColor)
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
    FrmAbout *openAbout()
    {
        auto *about = qobject_cast<FrmAbout *>(Forms::instance().open(kForm));
        if (about && !QTest::qWaitForWindowExposed(about))
            return nullptr;
        return about;
    }

    // Moves the pointer as the user would: the window system hands the move
    // to whatever lies under the point.
    static void moveOver(FrmAbout *about, const QString &target)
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
        registerAboutForm();
    }

    void cleanup()
    {
        Forms::instance().closeAll();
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
        QTest::newRow("Picture3") << "Picture3" << false << home;
        QTest::newRow("Label3") << "Label3" << false << home;
        QTest::newRow("Label4") << "Label4" << false << "mailto:author@zentra.example";
        QTest::newRow("Label6") << "Label6" << false << "https://ring.tmafe.com/";
        QTest::newRow("Label8") << "Label8" << false
                                << "https://learn.microsoft.com/windows/win32/lwef/microsoft-agent";
        QTest::newRow("Label9") << "Label9" << false << "https://tmafe.com/";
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
        FrmAbout *about = nullptr;
        if (fromQuizWindow) {
            expectedWindow = &quizWindow;
            if (trigger == QLatin1String("ZentraBrainDumps"))
                links::ZentraBrainDumps_Click(&quizWindow);
            else
                links::ZentraBook_Click(&quizWindow);
        } else {
            about = openAbout();
            QVERIFY(about);
            expectedWindow = about;
            auto *control = about->findChild<QLabel *>(trigger);
            QVERIFY(control);
            // Highlight one link first: a click must leave highlighting alone.
            about->Label4_MouseMove();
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
            QVERIFY(Forms::instance().isLoaded(kForm));
            QVERIFY(about->isVisible());
            QCOMPARE(yellowLinks(*about), QStringList { QStringLiteral("Label4") });
        }
    }

    // A double click opens its link once, as a single click does.
    void doubleClickOpensOnce()
    {
        ScopedShellLog shell;
        FrmAbout *about = openAbout();
        QVERIFY(about);
        // Through the window, so that the toolkit makes the double click out
        // of two clicks as it does for the user (press, release, press,
        // double click, release).
        const QPoint onLabel = about->Label6->geometry().center();
        QTest::mouseDClick(about->windowHandle(), Qt::LeftButton, {}, onLabel);
        QCOMPARE(shell.requests.size(), std::size_t { 1 });
        QTest::mouseClick(about->windowHandle(), Qt::LeftButton, {}, onLabel);
        QCOMPARE(shell.requests.size(), std::size_t { 2 });
        QCOMPARE(shell.requests.back().file, links::address(links::Link::CharacterSiteOne));
    }

    // What a link label shows is the address it opens, except Label9, whose
    // caption names another page of the site it opens.
    void captionsAndAddresses()
    {
        FrmAbout about;
        QCOMPARE(about.Label3->text(), QStringLiteral("Home Page    https://www.zentra.example/"));
        QCOMPARE(about.Label4->text(), QStringLiteral("Email: author@zentra.example"));
        QCOMPARE(about.Label8->text(), links::address(links::Link::MicrosoftAgent));
        QCOMPARE(about.Label6->text(), links::address(links::Link::CharacterSiteOne));
        QVERIFY(about.Label9->text() != links::address(links::Link::CharacterSiteTwo));
        QCOMPARE(about.Label7->text(),
            QStringLiteral("Download Charatures and Supported Files from these sites:-"));
        QCOMPARE(about.Label5->text(), QStringLiteral("Talking Parlova 1.0"));
        QVERIFY(about.Label2->text().contains(QLatin1String("Zentra")));
    }

    void hover_data()
    {
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QStringList>("yellow");
        QTest::newRow("label to label")
            << QStringList { "Label3", "Label4" } << QStringList { "Label3", "Label4" };
        QTest::newRow("label to plain label")
            << QStringList { "Label8", "Label7" } << QStringList { "Label8" };
        QTest::newRow("label to picture") << QStringList { "Label9", "Picture3" } << QStringList { "Label9" };
        QTest::newRow("label to logo") << QStringList { "Label3", "Picture1" } << QStringList { "Label3" };
        QTest::newRow("label to button") << QStringList { "Label6", "Command1" } << QStringList { "Label6" };
        QTest::newRow("all five across controls") << QStringList {
            "Label3", "Label2", "Label4", "Label1", "Label7", "Label8", "Label6", "Label9", "Picture3"
        } << QStringList { "Label3", "Label4", "Label6", "Label8", "Label9" };
        QTest::newRow("back to the bare surface") << QStringList { "Label3", "Label4", "Label6", "Label8",
            "Label9", "Label1", "Form" } << QStringList {};
        QTest::newRow("surface then label")
            << QStringList { "Label8", "Form", "Label4" } << QStringList { "Label4" };
        QTest::newRow("plain controls only")
            << QStringList { "Label5", "Picture1", "Command1" } << QStringList {};
    }
    void hover()
    {
        QFETCH(QStringList, moves);
        QFETCH(QStringList, yellow);
        FrmAbout *about = openAbout();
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
        FrmAbout about;
        // Highlight in another order than the whitening order.
        about.Label9_MouseMove();
        about.Label3_MouseMove();
        about.Label8_MouseMove();
        about.Label4_MouseMove();
        about.Label6_MouseMove();
        for (QLabel *label : about.linkLabels())
            label->installEventFilter(&recorder);
        about.Form_MouseMove();
        QCOMPARE(recorder.order, (QStringList { "Label3", "Label4", "Label6", "Label8", "Label9" }));
        QCOMPARE(yellowLinks(about), QStringList {});
    }

    void singleInstance()
    {
        FrmAbout *first = openAbout();
        QVERIFY(first);
        first->Label3_MouseMove();
        FrmAbout *second = openAbout();
        QCOMPARE(second, first);
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<FrmAbout *>(w) != nullptr;
        QCOMPARE(count, 1);
        // Bringing it forward does not reset it.
        QCOMPARE(yellowLinks(*second), QStringList { QStringLiteral("Label3") });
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
        QPointer<FrmAbout> about = openAbout();
        QVERIFY(about);
        about->Label3_MouseMove();
        about->Label9_MouseMove();
        if (how == QLatin1String("OK"))
            QTest::mouseClick(about->Command1, Qt::LeftButton);
        else if (how == QLatin1String("close box"))
            about->close();
        else
            Forms::instance().close(kForm);
        QVERIFY(!Forms::instance().isLoaded(kForm));
        flushDeletes();
        QVERIFY(about.isNull());

        // Opening again loads a fresh window in its stored look: all white.
        FrmAbout *again = openAbout();
        QVERIFY(again);
        QCOMPARE(yellowLinks(*again), QStringList {});
        for (QLabel *label : again->linkLabels())
            QCOMPARE(FrmAbout::foreColor(label), FrmAbout::kLinkColor);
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
        QPointer<FrmAbout> about = openAbout();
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
        QVERIFY(Forms::instance().isLoaded(kForm));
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
        FrmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("Talking Parlova 1.0"));
        QCOMPARE(about.size(), QSize(qRound(4905 / twipsPerPixel), qRound(5490 / twipsPerPixel)));
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        // Pictures fit their pictures; everything lies inside the client area.
        QCOMPARE(about.Picture1->size(), QSize(96, 29));
        QCOMPARE(about.Picture3->size(), QSize(120, 19));
        QCOMPARE(about.Picture1->pos(), QPoint(qRound(1845 / twipsPerPixel), qRound(135 / twipsPerPixel)));
        QCOMPARE(about.Command1->geometry(),
            QRect(qRound(1815 / twipsPerPixel), qRound(5040 / twipsPerPixel), qRound(1200 / twipsPerPixel),
                qRound(300 / twipsPerPixel)));
        for (const QWidget *control : about.findChildren<QWidget *>()) {
            QVERIFY2(about.rect().contains(control->geometry()), qPrintable(control->objectName()));
        }

        const std::array plain { about.Label1, about.Label2, about.Label5, about.Label7 };
        for (const QLabel *label : plain) {
            QCOMPARE(label->size(), label->sizeHint());
            QVERIFY(!label->font().underline());
            QCOMPARE(FrmAbout::foreColor(label), FrmAbout::kLinkColor);
            QCOMPARE(toVbColor(label->palette().color(QPalette::Window)), FrmAbout::kBoxColor);
            QVERIFY(label->autoFillBackground());
        }
        for (const QLabel *label : about.linkLabels()) {
            QCOMPARE(label->size(), label->sizeHint());
            QVERIFY(label->font().underline());
            QCOMPARE(label->font().pointSizeF(), 8.25);
            QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
            QCOMPARE(toVbColor(label->palette().color(QPalette::Window)), FrmAbout::kBoxColor);
        }
        QCOMPARE(about.Picture3->cursor().shape(), Qt::ArrowCursor);

        QCOMPARE(about.Label6->toolTip(),
            QStringLiteral("Click here to Download other non Microsoft Charatures and support files"));
        QCOMPARE(about.Label8->toolTip(),
            QStringLiteral("Click here to Download Microsoft Charatures and support files"));
        QVERIFY(about.Label3->toolTip().contains(QLatin1String("Zentra")));
        QVERIFY(about.Label4->toolTip().contains(QLatin1String("Talking Parlova team")));
        QVERIFY(about.Label9->toolTip().isEmpty());
        QVERIFY(about.Picture3->toolTip().isEmpty());
    }

    // The window is covered with the terms window's 100 x 100 tile, and the
    // controls draw over it.
    void tiledBackground()
    {
        ScopedScreenMetrics metrics(15, 15);
        const QImage tile = storedRawPicture(QStringLiteral(":/tiles/intro.rgb")).toImage();
        QCOMPARE(tile.size(), QSize(100, 100));
        FrmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const QImage shown = about.grab().toImage();
        for (const QPoint at : { QPoint(4, 4), QPoint(104, 4), QPoint(4, 350), QPoint(304, 250) }) {
            QVERIFY(about.childAt(at) == nullptr);
            QCOMPARE(shown.pixelColor(at), tile.pixelColor(at.x() % 100, at.y() % 100));
        }
        const QPoint onLogo = about.Picture1->geometry().topLeft() + QPoint(40, 14);
        QCOMPARE(shown.pixelColor(onLogo), FrmAbout::makerLogo().toImage().pixelColor(40, 14));
    }

    void boltPointer()
    {
        for (int size : { 32, 16 }) {
            const QImage bolt = FrmAbout::lightningBolt(size).toImage();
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
