#include "app/terms_window.h"

#include "access/windows.h"

#include "platform/colors.h"
#include "platform/fonts.h"
#include "platform/form_layout.h"
#include "platform/metrics.h"
#include "platform/textbox.h"
#include "platform/window_registry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace parlova {

namespace {

constexpr int kClientWidth = 5730;
constexpr int kClientHeight = 6180;

constexpr ControlPlace kLayout[] = {
    { "titleBox", 255, 60, 5160, 570 },
    { "termsBox", 465, 630, 4665, 4110 },
    { "logo", 2280, 4935, 1110, 285 },
    { "agreeQuestion", 945, 5310, 3705, 375 },
    { "yesButton", 930, 5775, 1200, 300 },
    { "noButton", 2175, 5775, 1200, 300 },
    { "aboutButton", 3405, 5775, 1200, 300 },
};

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kInfoText = kSystemColorFlag | 23;
constexpr std::uint32_t kMenuText = kSystemColorFlag | 7;

const char *const kTerms = "Every user of the Zentra web site and of\n"
                           "Zentra software must agree to the terms of\n"
                           "use below before using either of them.\n"
                           "\n"
                           "Zentra accepts no liability for any damage,\n"
                           "direct or indirect, that arises from the use\n"
                           "of this software or of its content, and no\n"
                           "liability for any information in it that is\n"
                           "inaccurate, incomplete or out of date. You\n"
                           "use it entirely at your own risk.\n"
                           "\n"
                           "If you believe that any material here breaks\n"
                           "your copyright or other rights, write to us\n"
                           "at legal@zentra.example and we will remove\n"
                           "that material promptly on notice.\n"
                           "By using this software you accept the four\n"
                           "conditions that follow:\n"
                           "1. No part of this software or its content\n"
                           "may be used or reproduced in any form\n"
                           "without the written permission of Zentra.\n"
                           "2. Users do not hold Zentra liable for any\n"
                           "loss, damage or claim that arises from the\n"
                           "use of this software or its content.\n"
                           "3. Users do not alter any information in\n"
                           "this software without written permission.\n"
                           "4. No part of this software may be sold or\n"
                           "exploited for commercial gain. Zentra will\n"
                           "enforce this condition by every lawful means.\n"
                           "\n"
                           "All rights in this software and its content\n"
                           "are owned by Zentra. Zentra, Parlova and the\n"
                           "Zentra logo are trademarks of Zentra; other\n"
                           "names and marks belong to their owners.\n"
                           "Nothing here grants any licence to them.\n"
                           "The full terms of use are on our web site,\n"
                           "https://www.zentra.example/\n"
                           "Copyright (c) Zentra. All rights reserved.";

void styleBox(QWidget *box, std::uint32_t fore, std::uint32_t back, const QFont &font)
{
    box->setFont(font);
    textbox::setForeColor(box, fore);
    textbox::setBackColor(box, back);
}

} // namespace

QPixmap makerLogo(QSize size)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap logo(size * dpr);
    logo.setDevicePixelRatio(dpr);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(0x1f, 0x4e, 0x9c));
    fill.setColorAt(1, QColor(0x0a, 0x24, 0x5a));
    p.setPen(QPen(QColor(0xd8, 0xb0, 0x40), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 3, r.height() / 3);

    // A gold swoosh under the word, from the lower left to the upper right.
    QPainterPath swoosh;
    swoosh.moveTo(r.left() + 3, r.bottom() - 3);
    swoosh.quadTo(r.center().x(), r.bottom() + 1, r.right() - 3, r.top() + 4);
    p.setPen(QPen(QColor(0xf0, 0xc8, 0x50), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(swoosh);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setLetterSpacing(QFont::PercentageSpacing, 115);
    font.setPixelSize(qMax(6, int(size.height() * 0.62)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("ZENTRA"));
    return logo;
}

QString TermsWindow::termsOfUse()
{
    return QString::fromUtf8(kTerms);
}

TermsWindow::TermsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // The hidden tile surface: the 100 x 100 tile stored with the window.
    background_.load(
        TileSurface::fitted(storedRawPicture(QStringLiteral(":/tiles/intro.rgb")), QSize(1500, 1500)), this);

    setObjectName(QStringLiteral("terms"));
    setWindowTitle(QStringLiteral("Talking Parlova Version 1.0 ") + kMakerHomePage);
    // Fixed single border: a close box, neither minimize nor maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromValue(kInfoText));
    setPalette(pal);
    setAutoFillBackground(true);

    // Created in tab order: Yes comes first among the buttons and takes the
    // focus when the window shows.
    titleBox = new QLineEdit(QStringLiteral("Talking Parlova 1.0"), this);
    titleBox->setObjectName(QStringLiteral("titleBox"));
    titleBox->setFrame(false);
    titleBox->setAlignment(Qt::AlignCenter);
    styleBox(titleBox, kWhite, kBlack, sansSerif(13.5, true));

    termsBox = new QPlainTextEdit(termsOfUse(), this);
    termsBox->setObjectName(QStringLiteral("termsBox"));
    termsBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    termsBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    termsBox->setFont(sansSerif(8.25, false));

    logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFrameShape(QFrame::NoFrame);

    agreeQuestion = new QLineEdit(QStringLiteral("Do you agree to the above terms?"), this);
    agreeQuestion->setObjectName(QStringLiteral("agreeQuestion"));
    agreeQuestion->setAlignment(Qt::AlignCenter);
    styleBox(agreeQuestion, kGreen, kMenuText, sansSerif(9.75, true));

    yesButton = new QPushButton(QStringLiteral("&Yes"), this);
    yesButton->setObjectName(QStringLiteral("yesButton"));
    noButton = new QPushButton(QStringLiteral("&No"), this);
    noButton->setObjectName(QStringLiteral("noButton"));
    aboutButton = new QPushButton(QStringLiteral("&About"), this);
    aboutButton->setObjectName(QStringLiteral("aboutButton"));
    for (QPushButton *button : { yesButton, noButton, aboutButton })
        button->setAutoDefault(false);

    placeControls(this, kLayout);
    setClientSizeTwips(this, kClientWidth, kClientHeight, false);
    // The logo is sized to its picture.
    logo->setPixmap(makerLogo(logo->size()));

    setTabOrder(yesButton, noButton);
    setTabOrder(noButton, aboutButton);
    setTabOrder(aboutButton, titleBox);
    setTabOrder(titleBox, termsBox);
    setTabOrder(termsBox, agreeQuestion);
    yesButton->setFocus();

    connect(yesButton, &QPushButton::clicked, this, &TermsWindow::agree);
    connect(noButton, &QPushButton::clicked, this, &TermsWindow::disagree);
    connect(aboutButton, &QPushButton::clicked, this, &TermsWindow::openAbout);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    access::prepareWindow(this);
}

TermsWindow::~TermsWindow() = default;

void TermsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    background_.sizeStep(this);
}

void TermsWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    background_.paintStep(painter);
}

void TermsWindow::agree()
{
    WindowRegistry &registry = WindowRegistry::instance();
    registry.load(QStringLiteral("quiz"));
    registry.open(QStringLiteral("quiz"));
    registry.close(QStringLiteral("terms"));
}

void TermsWindow::disagree()
{
    WindowRegistry &registry = WindowRegistry::instance();
    for (const char *name : { "about", "fonts-colours", "quiz", "terms" })
        registry.close(QString::fromLatin1(name));
}

void TermsWindow::openAbout()
{
    WindowRegistry::instance().open(QStringLiteral("about"));
}

} // namespace parlova
