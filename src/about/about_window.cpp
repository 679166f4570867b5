#include "about/about_window.h"

#include "access/accessible.h"
#include "access/keyboard.h"
#include "access/windows.h"
#include "platform/colors.h"
#include "platform/metrics.h"
#include "platform/web_links.h"
#include "platform/window_registry.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace parlova {

namespace {

// The window's font, and the link labels' (underlined). The layout was drawn
// for "MS Sans Serif" 8.25; where the machine lacks it, the nearest sans
// serif of similar width stands in.
QFont formFont()
{
    QFont font;
    font.setFamilies({ QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
        QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
        QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans") });
    font.setPointSizeF(8.25);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

enum class Kind { Picture, Label, LinkLabel };

// One control of the window: where it sits (twips, in the client area) and
// what it shows. Labels and pictures size themselves to their contents, so
// their width and height here are the stored outline only: a label keeps its
// left edge, or its centre when its text is centred.
struct ControlLayout {
    QLabel *AboutWindow::*label;
    const char *name;
    Kind kind;
    int left;
    int top;
    int width;
    int height;
    bool centred;
    const char *text; // UTF-8; nullptr where the text comes from the link table
    const char *toolTip; // nullptr: none
};

constexpr int kClientWidth = 4905;
constexpr int kClientHeight = 5490;

// clang-format off
const std::array<ControlLayout, 11> kLayout{{
    {&AboutWindow::logo, "logo", Kind::Picture,   1845,  135, 1110, 285, false, nullptr, nullptr},
    {&AboutWindow::productName,   "productName",   Kind::Label,     1230,  660, 2520, 195, false, "Talking Parlova 1.0", nullptr},
    {&AboutWindow::rightsNotice,   "rightsNotice",   Kind::Label,     1290, 1005, 2355, 195, false,
     "\u00A9 2003-2004 Zentra. All rights reserved.", nullptr},
    {&AboutWindow::homePageLink,   "homePageLink",   Kind::LinkLabel, 1125, 1365, 2700, 195, false, nullptr,
     "Click here to go to the Zentra home page"},
    {&AboutWindow::feedbackLink,   "feedbackLink",   Kind::LinkLabel, 1275, 1785, 2325, 195, false, nullptr,
     "Click here to send your feedback to the Talking Parlova team"},
    {&AboutWindow::authorCredit,   "authorCredit",   Kind::Label,      690, 2205, 3690, 195, false,
     "Written by the Talking Parlova team for Zentra", nullptr},
    {&AboutWindow::downloadsHeading,   "downloadsHeading",   Kind::Label,      420, 2880, 4215, 195, false,
     "Download Charatures and Supported Files from these sites:-", nullptr},
    {&AboutWindow::microsoftAgentLink,   "microsoftAgentLink",   Kind::LinkLabel, 1215, 3285, 2520, 195, false, nullptr,
     "Click here to Download Microsoft Charatures and support files"},
    {&AboutWindow::characterSiteOneLink,   "characterSiteOneLink",   Kind::LinkLabel, 1485, 3720, 2025, 195, true, nullptr,
     "Click here to Download other non Microsoft Charatures and support files"},
    {&AboutWindow::characterSiteTwoLink,   "characterSiteTwoLink",   Kind::LinkLabel, 1650, 4200, 1560, 195, true, nullptr, nullptr},
    {&AboutWindow::homePageBadge, "homePageBadge", Kind::Picture,   1515, 4605, 1800, 285, false, nullptr, nullptr},
}};
// clang-format on

struct ButtonLayout {
    int left;
    int top;
    int width;
    int height;
};
constexpr ButtonLayout kOkButton { 1815, 5040, 1200, 300 };

QString fromTable(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Texts that show an address come from the link table, so what a label
// shows and what it opens cannot drift apart.
QString linkText(QLabel *AboutWindow::*label)
{
    using links::Link;
    if (label == &AboutWindow::homePageLink)
        return QStringLiteral("Home Page    ") + links::address(Link::ZentraHome);
    if (label == &AboutWindow::feedbackLink)
        return QStringLiteral("Email: ") + fromTable(links::kAuthorEmail);
    if (label == &AboutWindow::microsoftAgentLink)
        return links::address(Link::MicrosoftAgent);
    if (label == &AboutWindow::characterSiteOneLink)
        return links::address(Link::CharacterSiteOne);
    if (label == &AboutWindow::characterSiteTwoLink)
        return fromTable(links::kCharacterSiteTwoCaption);
    return {};
}

QCursor boltCursor()
{
    // The tip of the bolt is the point that clicks. On a high-density screen
    // the bolt is drawn with the screen's pixels, not stretched.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap bolt = AboutWindow::lightningBolt(qRound(32 * ratio));
    bolt.setDevicePixelRatio(ratio);
    return QCursor(bolt, 8, 30);
}

} // namespace

AboutWindow::AboutWindow(QWidget *owner)
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("Talking Parlova 1.0"));
    // Fixed single border: a title and a close box, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsToPxX(kClientWidth), twipsToPxY(kClientHeight));
    setFont(formFont());

    QPalette black = palette();
    black.setColor(QPalette::Window, colorFromValue(kBoxColor));
    setPalette(black);
    setAutoFillBackground(true);
    setMouseTracking(true);

    buildControls();
    centreOn(owner);
    runLoadSequence();
    access::prepareWindow(this);
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::buildControls()
{
    const QFont linkFont = [this] {
        QFont f = font();
        f.setUnderline(true);
        return f;
    }();
    const QCursor pointer = boltCursor();

    for (const ControlLayout &c : kLayout) {
        auto *label = new QLabel(this);
        this->*c.label = label;
        label->setObjectName(QString::fromLatin1(c.name));
        // Mouse moves over a control belong to that control alone; they must
        // never reach the window's own surface, which whitens the links.
        label->setAttribute(Qt::WA_NoMousePropagation);
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, colorFromValue(kBoxColor));
        label->setPalette(pal);

        if (c.kind == Kind::Picture) {
            const qreal ratio = devicePixelRatioF();
            label->setPixmap(c.label == &AboutWindow::logo ? makerLogo(ratio) : makerBadge(ratio));
            const QSize size = label->pixmap().deviceIndependentSize().toSize();
            label->setGeometry(twipsToPxX(c.left), twipsToPxY(c.top), size.width(), size.height());
            continue;
        }

        label->setText(c.text ? QString::fromUtf8(c.text) : linkText(c.label));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((c.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        setForeColor(label, kLinkColor);
        if (c.toolTip)
            label->setToolTip(QString::fromUtf8(c.toolTip));
        if (c.kind == Kind::LinkLabel) {
            label->setFont(linkFont);
            label->setCursor(pointer);
            label->setMouseTracking(true);
        }
        // The label fits its text.
        label->adjustSize();
        const QSize size = label->size();
        int x = twipsToPxX(c.left);
        if (c.centred)
            x += (twipsToPxX(c.width) - size.width()) / 2;
        // An address longer than the stored outline would run past the
        // window's right edge; such a label is centred in the window instead.
        if (x + size.width() > width())
            x = std::max(0, (width() - size.width()) / 2);
        label->move(x, twipsToPxY(c.top));
        label->installEventFilter(this);
    }
    homePageBadge->installEventFilter(this);

    // Links for the keyboard (Tab, then Return or Space) and for screen
    // readers, opened as a click opens them.
    const std::pair<QLabel *, void (AboutWindow::*)()> links[]
        = { { homePageLink, &AboutWindow::openHomePage }, { feedbackLink, &AboutWindow::sendFeedback },
              { microsoftAgentLink, &AboutWindow::openMicrosoftAgentPage },
              { characterSiteOneLink, &AboutWindow::openCharacterSiteOne },
              { characterSiteTwoLink, &AboutWindow::openCharacterSiteTwo },
              { homePageBadge, &AboutWindow::openHomePageFromBadge } };
    for (const auto &[label, open] : links) {
        access::makeLink(label, [this, open = open] { (this->*open)(); });
        access::showFocusRing(label);
    }

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setAttribute(Qt::WA_NoMousePropagation);
    okButton->setGeometry(twipsRect(kOkButton.left, kOkButton.top, kOkButton.width, kOkButton.height));
    okButton->setFocus();
    connect(okButton, &QPushButton::clicked, this, &AboutWindow::onOkClicked);
}

void AboutWindow::centreOn(const QWidget *owner)
{
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (!area.isValid())
        return;
    QRect own(QPoint(), size());
    own.moveCenter(area.center());
    move(own.topLeft());
}

std::uint32_t AboutWindow::foreColor(const QLabel *label)
{
    return colorValue(label->palette().color(QPalette::WindowText));
}

void AboutWindow::setForeColor(QLabel *label, std::uint32_t color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colorFromValue(color));
    label->setPalette(pal);
}

void AboutWindow::runLoadSequence()
{
    // The hidden tile surface holds the same 100 x 100 tile as the terms window.
    background_.load(TileSurface::fitted(storedRawPicture(QStringLiteral(":/tiles/intro.rgb"))), this);
}

void AboutWindow::onWindowMouseMove()
{
    for (QLabel *label : linkLabels())
        setForeColor(label, kLinkColor);
}

void AboutWindow::onHomePageLinkMouseMove()
{
    setForeColor(homePageLink, kHoverColor);
}
void AboutWindow::onFeedbackLinkMouseMove()
{
    setForeColor(feedbackLink, kHoverColor);
}
void AboutWindow::onCharacterSiteOneLinkMouseMove()
{
    setForeColor(characterSiteOneLink, kHoverColor);
}
void AboutWindow::onMicrosoftAgentLinkMouseMove()
{
    setForeColor(microsoftAgentLink, kHoverColor);
}
void AboutWindow::onCharacterSiteTwoLinkMouseMove()
{
    setForeColor(characterSiteTwoLink, kHoverColor);
}

void AboutWindow::openHomePage()
{
    links::openLink(this, links::Link::ZentraHome);
}
void AboutWindow::sendFeedback()
{
    links::openLink(this, links::Link::AuthorMail);
}
void AboutWindow::openCharacterSiteOne()
{
    links::openLink(this, links::Link::CharacterSiteOne);
}
void AboutWindow::openMicrosoftAgentPage()
{
    links::openLink(this, links::Link::MicrosoftAgent);
}
// The caption names the site's character pages; the click opens its home page.
void AboutWindow::openCharacterSiteTwo()
{
    links::openLink(this, links::Link::CharacterSiteTwo);
}
void AboutWindow::openHomePageFromBadge()
{
    links::openLink(this, links::Link::ZentraHome);
}

void AboutWindow::onOkClicked()
{
    close();
}

bool AboutWindow::eventFilter(QObject *watched, QEvent *event)
{
    using Handler = void (AboutWindow::*)();
    struct Route {
        QLabel *AboutWindow::*control;
        Handler mouseMove;
        Handler click;
    };
    static constexpr std::array<Route, 6> kRoutes { {
        { &AboutWindow::homePageLink, &AboutWindow::onHomePageLinkMouseMove, &AboutWindow::openHomePage },
        { &AboutWindow::feedbackLink, &AboutWindow::onFeedbackLinkMouseMove, &AboutWindow::sendFeedback },
        { &AboutWindow::characterSiteOneLink, &AboutWindow::onCharacterSiteOneLinkMouseMove,
            &AboutWindow::openCharacterSiteOne },
        { &AboutWindow::microsoftAgentLink, &AboutWindow::onMicrosoftAgentLinkMouseMove,
            &AboutWindow::openMicrosoftAgentPage },
        { &AboutWindow::characterSiteTwoLink, &AboutWindow::onCharacterSiteTwoLinkMouseMove,
            &AboutWindow::openCharacterSiteTwo },
        { &AboutWindow::homePageBadge, nullptr, &AboutWindow::openHomePageFromBadge },
    } };

    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    for (const Route &route : kRoutes) {
        QLabel *control = this->*route.control;
        if (watched != control)
            continue;
        if (type == QEvent::MouseMove) {
            if (route.mouseMove)
                (this->*route.mouseMove)();
            return false;
        }
        if (type == QEvent::MouseButtonDblClick) {
            // A double click is one click: its second release opens nothing.
            secondReleaseOfDoubleClick_ = true;
            return false;
        }
        if (std::exchange(secondReleaseOfDoubleClick_, false))
            return false;
        // A click is a left button released over the control it was pressed on.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && control->rect().contains(mouse->position().toPoint()))
            (this->*route.click)();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void AboutWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Only moves over the bare surface arrive here: every control stops its
    // own moves from propagating.
    onWindowMouseMove();
    event->accept();
}

void AboutWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    background_.paintStep(painter);
}

void AboutWindow::resizeEvent(QResizeEvent *)
{
    background_.sizeStep(this);
}

QPixmap AboutWindow::makerLogo(qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(96, 29) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // A navy plate with a yellow rule and the maker's name in white.
    QLinearGradient plate(0, 0, 0, 29);
    plate.setColorAt(0.0, QColor(0, 0, 160));
    plate.setColorAt(1.0, QColor(0, 0, 80));
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.setBrush(plate);
    p.drawRoundedRect(QRectF(0.5, 0.5, 95, 28), 5, 5);

    // The "Z" mark: a yellow slash through a white square.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6, 7, 15, 15));
    QPainterPath zed;
    zed.moveTo(8, 9);
    zed.lineTo(19, 9);
    zed.lineTo(11, 18);
    zed.lineTo(19, 18);
    zed.lineTo(19, 20);
    zed.lineTo(8, 20);
    zed.lineTo(16, 11);
    zed.lineTo(8, 11);
    zed.closeSubpath();
    p.setBrush(QColor(0, 0, 128));
    p.drawPath(zed);

    QFont font = formFont();
    font.setPixelSize(14);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(25, 0, 69, 29), Qt::AlignCenter, QStringLiteral("ZENTRA"));
    return pixmap;
}

QPixmap AboutWindow::makerBadge(qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(120, 19) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // Two-part badge: the maker's name on yellow, the destination on navy.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 0));
    p.drawRoundedRect(QRectF(0, 0, 50, 19), 3, 3);
    p.drawRect(QRectF(40, 0, 10, 19));
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(50, 0, 70, 19), 3, 3);
    p.drawRect(QRectF(50, 0, 10, 19));

    QFont font = formFont();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 50, 19), Qt::AlignCenter, QStringLiteral("ZENTRA"));
    p.setPen(Qt::white);
    p.drawText(QRect(50, 0, 70, 19), Qt::AlignCenter, QStringLiteral("BrainDumps"));
    return pixmap;
}

QPixmap AboutWindow::lightningBolt(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.scale(size / 32.0, size / 32.0);

    // A zig-zag bolt from the upper right down to its tip at the lower left,
    // in the 16-colour palette and without smoothing, like a small icon:
    // yellow with a black outline and an olive edge.
    QPainterPath bolt;
    bolt.moveTo(21, 0);
    bolt.lineTo(6, 17);
    bolt.lineTo(14, 17);
    bolt.lineTo(8, 31);
    bolt.lineTo(27, 11);
    bolt.lineTo(18, 11);
    bolt.lineTo(27, 0);
    bolt.closeSubpath();
    QPen outline(Qt::black, 1);
    outline.setCosmetic(true);
    p.setPen(outline);
    p.setBrush(QColor(255, 255, 0));
    p.drawPath(bolt);
    QPen edge(QColor(128, 128, 0), 1);
    edge.setCosmetic(true);
    p.setPen(edge);
    p.drawLine(QPointF(19, 12), QPointF(25, 12));
    return pixmap;
}

void registerAboutWindow()
{
    WindowRegistry::instance().registerWindow(
        QStringLiteral("about"), [] { return new AboutWindow(QApplication::activeWindow()); });
}

} // namespace parlova
