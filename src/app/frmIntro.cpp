#include "app/frmIntro.h"

#include "access/windows.h"

#include "app/forms.h"
#include "platform/fonts.h"
#include "platform/colors.h"
#include "platform/form_layout.h"
#include "platform/metrics.h"
#include "platform/textbox.h"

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
    { "Text6", 255, 60, 5160, 570 },
    { "Text1", 465, 630, 4665, 4110 },
    { "Picture1", 2280, 4935, 1110, 285 },
    { "Text2", 945, 5310, 3705, 375 },
    { "Command1", 930, 5775, 1200, 300 },
    { "Command2", 2175, 5775, 1200, 300 },
    { "Command3", 3405, 5775, 1200, 300 },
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

QString frmIntro::termsText()
{
    return QString::fromUtf8(kTerms);
}

frmIntro::frmIntro(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // Picture2, the hidden tile surface: the 100 x 100 tile stored with the window.
    background_.load(
        TileSurface::fitted(storedRawPicture(QStringLiteral(":/tiles/intro.rgb")), QSize(1500, 1500)), this);

    setObjectName(QStringLiteral("frmIntro"));
    setWindowTitle(QStringLiteral("Talking Parlova Version 1.0 ") + kMakerHomePage);
    // Fixed single border: a close box, neither minimize nor maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vbColor(kInfoText));
    setPalette(pal);
    setAutoFillBackground(true);

    // Created in tab order: Yes comes first among the buttons and takes the
    // focus when the window shows.
    Text6 = new QLineEdit(QStringLiteral("Talking Parlova 1.0"), this);
    Text6->setObjectName(QStringLiteral("Text6"));
    Text6->setFrame(false);
    Text6->setAlignment(Qt::AlignCenter);
    styleBox(Text6, kWhite, kBlack, sansSerif(13.5, true));

    Text1 = new QPlainTextEdit(termsText(), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setFont(sansSerif(8.25, false));

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::NoFrame);

    Text2 = new QLineEdit(QStringLiteral("Do you agree to the above terms?"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setAlignment(Qt::AlignCenter);
    styleBox(Text2, kGreen, kMenuText, sansSerif(9.75, true));

    Command1 = new QPushButton(QStringLiteral("&Yes"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("&No"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command3 = new QPushButton(QStringLiteral("&About"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    for (QPushButton *button : { Command1, Command2, Command3 })
        button->setAutoDefault(false);

    placeControls(this, kLayout);
    setClientSizeTwips(this, kClientWidth, kClientHeight, false);
    // The logo is sized to its picture.
    Picture1->setPixmap(makerLogo(Picture1->size()));

    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Text6);
    setTabOrder(Text6, Text1);
    setTabOrder(Text1, Text2);
    Command1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &frmIntro::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmIntro::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmIntro::Command3_Click);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    access::prepareWindow(this);
}

frmIntro::~frmIntro() = default;

void frmIntro::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    background_.sizeStep(this);
}

void frmIntro::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    background_.paintStep(painter);
}

void frmIntro::Command1_Click()
{
    Forms &forms = Forms::instance();
    forms.load(QStringLiteral("frmFlash"));
    forms.open(QStringLiteral("frmFlash"));
    forms.close(QStringLiteral("frmIntro"));
}

void frmIntro::Command2_Click()
{
    Forms &forms = Forms::instance();
    for (const char *name : { "FrmAbout", "frmCFonts", "frmFlash", "frmIntro" })
        forms.close(QString::fromLatin1(name));
}

void frmIntro::Command3_Click()
{
    Forms::instance().open(QStringLiteral("FrmAbout"));
}

} // namespace parlova
