#include "about/FrmAbout.h"

#include "about/links.h"
#include "access/accessible.h"
#include "access/keyboard.h"
#include "access/windows.h"
#include "app/forms.h"
#include "platform/colors.h"
#include "platform/metrics.h"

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
    QLabel *FrmAbout::*label;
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
    {&FrmAbout::Picture1, "Picture1", Kind::Picture,   1845,  135, 1110, 285, false, nullptr, nullptr},
    {&FrmAbout::Label5,   "Label5",   Kind::Label,     1230,  660, 2520, 195, false, "Talking Parlova 1.0", nullptr},
    {&FrmAbout::Label2,   "Label2",   Kind::Label,     1290, 1005, 2355, 195, false,
     "\u00A9 2003-2004 Zentra. All rights reserved.", nullptr},
    {&FrmAbout::Label3,   "Label3",   Kind::LinkLabel, 1125, 1365, 2700, 195, false, nullptr,
     "Click here to go to the Zentra home page"},
    {&FrmAbout::Label4,   "Label4",   Kind::LinkLabel, 1275, 1785, 2325, 195, false, nullptr,
     "Click here to send your feedback to the Talking Parlova team"},
    {&FrmAbout::Label1,   "Label1",   Kind::Label,      690, 2205, 3690, 195, false,
     "Written by the Talking Parlova team for Zentra", nullptr},
    {&FrmAbout::Label7,   "Label7",   Kind::Label,      420, 2880, 4215, 195, false,
     "Download Charatures and Supported Files from these sites:-", nullptr},
    {&FrmAbout::Label8,   "Label8",   Kind::LinkLabel, 1215, 3285, 2520, 195, false, nullptr,
     "Click here to Download Microsoft Charatures and support files"},
    {&FrmAbout::Label6,   "Label6",   Kind::LinkLabel, 1485, 3720, 2025, 195, true, nullptr,
     "Click here to Download other non Microsoft Charatures and support files"},
    {&FrmAbout::Label9,   "Label9",   Kind::LinkLabel, 1650, 4200, 1560, 195, true, nullptr, nullptr},
    {&FrmAbout::Picture3, "Picture3", Kind::Picture,   1515, 4605, 1800, 285, false, nullptr, nullptr},
}};
// clang-format on

struct ButtonLayout {
    int left;
    int top;
    int width;
    int height;
};
constexpr ButtonLayout kCommand1 { 1815, 5040, 1200, 300 };

QString fromTable(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Texts that show an address come from the link table, so what a label
// shows and what it opens cannot drift apart.
QString linkText(QLabel *FrmAbout::*label)
{
    using links::Link;
    if (label == &FrmAbout::Label3)
        return QStringLiteral("Home Page    ") + links::address(Link::ZentraHome);
    if (label == &FrmAbout::Label4)
        return QStringLiteral("Email: ") + fromTable(links::kAuthorEmail);
    if (label == &FrmAbout::Label8)
        return links::address(Link::MicrosoftAgent);
    if (label == &FrmAbout::Label6)
        return links::address(Link::CharacterSiteOne);
    if (label == &FrmAbout::Label9)
        return fromTable(links::kLabel9Caption);
    return {};
}

QCursor boltCursor()
{
    // The tip of the bolt is the point that clicks. On a high-density screen
    // the bolt is drawn with the screen's pixels, not stretched.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap bolt = FrmAbout::lightningBolt(qRound(32 * ratio));
    bolt.setDevicePixelRatio(ratio);
    return QCursor(bolt, 8, 30);
}

} // namespace

FrmAbout::FrmAbout(QWidget *owner)
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("Talking Parlova 1.0"));
    // Fixed single border: a title and a close box, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsToPxX(kClientWidth), twipsToPxY(kClientHeight));
    setFont(formFont());

    QPalette black = palette();
    black.setColor(QPalette::Window, vbColor(kBoxColor));
    setPalette(black);
    setAutoFillBackground(true);
    setMouseTracking(true);

    buildControls();
    centreOn(owner);
    Form_Load();
    access::prepareWindow(this);
}

FrmAbout::~FrmAbout() = default;

void FrmAbout::buildControls()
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
        pal.setColor(QPalette::Window, vbColor(kBoxColor));
        label->setPalette(pal);

        if (c.kind == Kind::Picture) {
            const qreal ratio = devicePixelRatioF();
            label->setPixmap(c.label == &FrmAbout::Picture1 ? makerLogo(ratio) : makerBadge(ratio));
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
    Picture3->installEventFilter(this);

    // Links for the keyboard (Tab, then Return or Space) and for screen
    // readers, opened as a click opens them.
    const std::pair<QLabel *, void (FrmAbout::*)()> links[] = { { Label3, &FrmAbout::Label3_Click },
        { Label4, &FrmAbout::Label4_Click }, { Label8, &FrmAbout::Label8_Click },
        { Label6, &FrmAbout::Label6_Click }, { Label9, &FrmAbout::Label9_Click },
        { Picture3, &FrmAbout::Picture3_Click } };
    for (const auto &[label, open] : links) {
        access::makeLink(label, [this, open = open] { (this->*open)(); });
        access::showFocusRing(label);
    }

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAttribute(Qt::WA_NoMousePropagation);
    Command1->setGeometry(twipsRect(kCommand1.left, kCommand1.top, kCommand1.width, kCommand1.height));
    Command1->setFocus();
    connect(Command1, &QPushButton::clicked, this, &FrmAbout::Command1_Click);
}

void FrmAbout::centreOn(const QWidget *owner)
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

std::uint32_t FrmAbout::foreColor(const QLabel *label)
{
    return toVbColor(label->palette().color(QPalette::WindowText));
}

void FrmAbout::setForeColor(QLabel *label, std::uint32_t color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, vbColor(color));
    label->setPalette(pal);
}

void FrmAbout::Form_Load()
{
    // Picture2 holds the same 100 x 100 tile as the terms window.
    background_.load(TileSurface::fitted(storedRawPicture(QStringLiteral(":/tiles/intro.rgb"))), this);
}

void FrmAbout::Form_MouseMove()
{
    for (QLabel *label : linkLabels())
        setForeColor(label, kLinkColor);
}

void FrmAbout::Label3_MouseMove()
{
    setForeColor(Label3, kHoverColor);
}
void FrmAbout::Label4_MouseMove()
{
    setForeColor(Label4, kHoverColor);
}
void FrmAbout::Label6_MouseMove()
{
    setForeColor(Label6, kHoverColor);
}
void FrmAbout::Label8_MouseMove()
{
    setForeColor(Label8, kHoverColor);
}
void FrmAbout::Label9_MouseMove()
{
    setForeColor(Label9, kHoverColor);
}

void FrmAbout::Label3_Click()
{
    links::openLink(this, links::Link::ZentraHome);
}
void FrmAbout::Label4_Click()
{
    links::openLink(this, links::Link::AuthorMail);
}
void FrmAbout::Label6_Click()
{
    links::openLink(this, links::Link::CharacterSiteOne);
}
void FrmAbout::Label8_Click()
{
    links::openLink(this, links::Link::MicrosoftAgent);
}
// The caption names the site's character pages; the click opens its home page.
void FrmAbout::Label9_Click()
{
    links::openLink(this, links::Link::CharacterSiteTwo);
}
void FrmAbout::Picture3_Click()
{
    links::openLink(this, links::Link::ZentraHome);
}

void FrmAbout::Command1_Click()
{
    close();
}

bool FrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    using Handler = void (FrmAbout::*)();
    struct Route {
        QLabel *FrmAbout::*control;
        Handler mouseMove;
        Handler click;
    };
    static constexpr std::array<Route, 6> kRoutes { {
        { &FrmAbout::Label3, &FrmAbout::Label3_MouseMove, &FrmAbout::Label3_Click },
        { &FrmAbout::Label4, &FrmAbout::Label4_MouseMove, &FrmAbout::Label4_Click },
        { &FrmAbout::Label6, &FrmAbout::Label6_MouseMove, &FrmAbout::Label6_Click },
        { &FrmAbout::Label8, &FrmAbout::Label8_MouseMove, &FrmAbout::Label8_Click },
        { &FrmAbout::Label9, &FrmAbout::Label9_MouseMove, &FrmAbout::Label9_Click },
        { &FrmAbout::Picture3, nullptr, &FrmAbout::Picture3_Click },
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

void FrmAbout::mouseMoveEvent(QMouseEvent *event)
{
    // Only moves over the bare surface arrive here: every control stops its
    // own moves from propagating.
    Form_MouseMove();
    event->accept();
}

void FrmAbout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    background_.paintStep(painter);
}

void FrmAbout::resizeEvent(QResizeEvent *)
{
    background_.sizeStep(this);
}

QPixmap FrmAbout::makerLogo(qreal devicePixelRatio)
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

QPixmap FrmAbout::makerBadge(qreal devicePixelRatio)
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

QPixmap FrmAbout::lightningBolt(int size)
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

void registerAboutForm()
{
    Forms::instance().registerForm(
        QStringLiteral("FrmAbout"), [] { return new FrmAbout(QApplication::activeWindow()); });
}

} // namespace parlova
