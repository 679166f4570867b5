#include "appearance/frmCFonts.h"

#include "access/keyboard.h"
#include "access/windows.h"
#include "app/forms.h"
#include "appearance/CFonts.h"
#include "platform/fonts.h"
#include "platform/colors.h"
#include "platform/metrics.h"
#include "platform/textbox.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace parlova {

namespace {

const QString kFormName = QStringLiteral("frmCFonts");
const QString kQuizForm = QStringLiteral("frmFlash");
const QString kCaption = QStringLiteral("Talking Parlova  V.1.0    internet - www.zentra.example");

constexpr double kClientWidth = 8415;
constexpr double kClientHeight = 6840;
constexpr std::uint32_t kInactiveBorder = 0x8000000B;

// The palette picture: 29.25 character widths; the load makes it 80
// character rows high before drawing.
constexpr double kPaletteWidthTwips = 3510;
constexpr double kPaletteStoredHeightTwips = 5295;
constexpr double kPaletteHeightRows = 80;
constexpr double kPaletteOffsetTwips = 30;
// Page Up and Page Down in the palette move by the large step of VScroll1.
constexpr int kPalettePageRows = 10;

// The tile surface Picture4 is stored smaller than its 80 x 80 picture and
// sized to fit it before it is measured.
constexpr QSize kTileSurfaceStoredTwips(495, 495);

constexpr std::uint32_t kNoColor = 0xFFFFFFFF;
constexpr double kDefaultFont = 0; // keeps the toolkit's own font

enum class Kind { TextBox, StatusBox, Button, ListBox, Preview, PictureBox, ScrollBar, Option };

struct Control {
    const char *name;
    Kind kind;
    int left, top, width, height; // twips, within the client area
    const char *text;
    const char *fontName;
    double fontSize; // points, or kDefaultFont
    bool bold;
    std::uint32_t back; // colour value, or kNoColor
    std::uint32_t fore;
};

// In creation order: later controls lie over earlier ones (the option pair
// over its strip, the four buttons over the lower part of the status box).
constexpr Control kControls[] = {
    { "Text2", Kind::TextBox, 270, 315, 3915, 360, "", nullptr, kDefaultFont, false, 0x80000000, kNoColor },
    { "Text1", Kind::StatusBox, 4320, 315, 3800, 810, "Change Font", "MS Sans Serif", 12, true, 0x8000000A,
        kNoColor },
    { "Picture1", Kind::PictureBox, 270, 690, 3615, 5385, "", nullptr, kDefaultFont, false, 0x00C0C0C0,
        kNoColor },
    { "VScroll1", Kind::ScrollBar, 3885, 690, 300, 5385, "", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
    { "Option1(0)", Kind::Option, 390, 375, 1560, 270, "Backcolor", "MS Sans Serif", 12, true, 0x80000004,
        0 },
    { "Option1(1)", Kind::Option, 2265, 390, 1530, 255, "Forecolor", "MS Sans Serif", 12, true, 0x80000004,
        0 },
    { "cmdAction(1)", Kind::Button, 4410, 675, 900, 360, "+", "MS Sans Serif", 13.5, false, kNoColor,
        kNoColor },
    { "cmdAction(2)", Kind::Button, 5325, 675, 900, 360, "-", "MS Sans Serif", 13.5, false, kNoColor,
        kNoColor },
    { "cmdAction(0)", Kind::Button, 6225, 690, 900, 350, "Bold", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
    { "cmdAction(3)", Kind::Button, 7140, 690, 900, 350, "Italic", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
    { "List1", Kind::ListBox, 4320, 1155, 3795, 3765, "", nullptr, kDefaultFont, false, kNoColor, kNoColor },
    { "Text5", Kind::Preview, 4365, 5235, 3750, 780, "Text5", "Arial", 14.25, false, 0x8000000A, 0x80000005 },
    { "Command1", Kind::Button, 3765, 6255, 1125, 375, "Exit", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
};

QFont formFont()
{
    QFont font;
    font.setFamilies(familiesFor(QStringLiteral("MS Sans Serif")));
    font.setPointSizeF(8.25);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void applyLook(QWidget *w, const Control &c)
{
    if (c.fontName || c.fontSize != kDefaultFont) {
        QFont font = w->font();
        if (c.fontName)
            font.setFamilies(familiesFor(QString::fromLatin1(c.fontName)));
        if (c.fontSize != kDefaultFont)
            font.setPointSizeF(c.fontSize);
        font.setBold(c.bold);
        w->setFont(font);
    }
    if (c.back != kNoColor)
        textbox::setBackColor(w, c.back);
    if (c.fore != kNoColor)
        textbox::setForeColor(w, c.fore);
}

// Adds name to a sorted list box: alphabetical, upper and lower case alike.
// A name already listed is not added again.
void addSorted(QListWidget *list, const QString &name)
{
    int lo = 0;
    int hi = list->count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (QString::compare(list->item(mid)->text(), name, Qt::CaseInsensitive) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > 0 && list->item(lo - 1)->text() == name)
        return;
    list->insertItem(lo, name);
}

} // namespace

// ---------------------------------------------------------------------------
// PaletteBox

PaletteBox::PaletteBox(double widthTwips, double heightTwips, std::uint32_t background, QWidget *parent)
    : QWidget(parent)
    , widthTwips_(widthTwips)
    , picture_(widthTwips, heightTwips, background)
{
    resize(picture_.image().size());
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaletteBox::setHeightTwips(double heightTwips)
{
    picture_.setSizeTwips(widthTwips_, heightTwips);
    resize(picture_.image().size());
    update();
}

void PaletteBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture_.image());
    // The current cell, while the palette has the focus: a ring in black and
    // white that shows on every colour.
    if (hasFocus() && current_ >= 0) {
        const QRect cell = cellRect(current_);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(cell.adjusted(-1, -1, 0, 0));
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(cell.adjusted(-1, -1, 0, 0));
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(cell.adjusted(1, 1, -2, -2));
    }
}

void PaletteBox::setCellCount(int count)
{
    cellCount_ = std::max(0, count);
    if (current_ >= cellCount_)
        current_ = -1;
}

QString PaletteBox::cellName(int index) const
{
    try {
        return CFonts::ColorTable.text(index, CFonts::ColorName);
    } catch (const std::exception &) {
        return {};
    }
}

QRect PaletteBox::cellRect(int index) const
{
    const int row = index / Palette::kCellsPerRow;
    const int column = index % Palette::kCellsPerRow;
    const double left = column * Palette::kCellWidth * picture_.pixelsPerUnitX();
    const double top = row * picture_.pixelsPerUnitY();
    return QRect(QPoint(int(std::lround(left)), int(std::lround(top))),
        QPoint(int(std::lround(left + Palette::kCellWidth * picture_.pixelsPerUnitX())) - 1,
            int(std::lround(top + picture_.pixelsPerUnitY())) - 1));
}

void PaletteBox::setCurrentCell(int index)
{
    if (index < 0 || index >= cellCount_)
        return;
    current_ = index;
    if (currentChanged_)
        currentChanged_(index);
    update();
    access::notifyCurrentCell(this, index);
}

void PaletteBox::activateCell(int index)
{
    if (index < 0 || index >= cellCount_ || !mouseUp_)
        return;
    // The middle of the cell, as a click there gives it.
    const double x = (index % Palette::kCellsPerRow) * Palette::kCellWidth + Palette::kCellWidth / 2.0;
    const double y = index / Palette::kCellsPerRow + 0.5;
    mouseUp_(Qt::LeftButton, Qt::NoModifier, x, y);
}

void PaletteBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Any button; a release outside the box after a press inside still
    // arrives here, with its position outside the picture.
    const QPointF units = picture_.toUnits(event->position());
    if (mouseUp_)
        mouseUp_(event->button(), event->modifiers(), units.x(), units.y());
    event->accept();
}

// ---------------------------------------------------------------------------
// frmCFonts

frmCFonts::frmCFonts(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(kFormName);
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsToPxX(kClientWidth), twipsToPxY(kClientHeight));
    // Only the window's own background: its boxes and lists keep theirs.
    QPalette background = palette();
    background.setColor(QPalette::Window, vbColor(kInactiveBorder));
    setPalette(background);
    setAutoFillBackground(true);
    setFont(formFont());
    createControls();
    Form_Load();

    // Centred on the quiz window, or on the screen while there is none.
    QRect owner;
    if (const QWidget *quiz = Forms::instance().find(kQuizForm); quiz && quiz->isVisible())
        owner = quiz->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        owner = screen->availableGeometry();
    if (owner.isValid())
        move(owner.center() - QPoint(width() / 2, height() / 2));

    access::prepareWindow(this);
}

frmCFonts::~frmCFonts() = default;

void frmCFonts::createControls()
{
    for (const Control &c : kControls) {
        const QString name = QString::fromLatin1(c.name);
        QWidget *w = nullptr;
        switch (c.kind) {
        case Kind::TextBox:
        case Kind::StatusBox: {
            auto *box = new QLineEdit(QString::fromLatin1(c.text), this);
            if (c.kind == Kind::StatusBox) {
                // The text sits at the top: the font buttons cover the lower part.
                box->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                Text1 = box;
            } else {
                Text2 = box;
            }
            w = box;
            break;
        }
        case Kind::Button: {
            auto *button = new QPushButton(QString::fromLatin1(c.text), this);
            if (name == QLatin1String("Command1")) {
                Command1 = button;
                connect(button, &QPushButton::clicked, this, [this] { Command1_Click(); });
            } else {
                const int index = name.mid(10, 1).toInt(); // "cmdAction(n)"
                cmdAction[static_cast<std::size_t>(index)] = button;
                connect(button, &QPushButton::clicked, this, [this, index] { cmdAction_Click(index); });
            }
            w = button;
            break;
        }
        case Kind::ListBox: {
            List1 = new QListWidget(this);
            // A font applies when the user chooses a name: a click on it, or a
            // key that moves the selection. Focus arriving in the list makes
            // its first row current without selecting it, and applies nothing.
            // A click makes the row current first and selects it after; a key
            // selects first and makes it current after: each applies once.
            const auto chosen = [this] {
                if (const QListWidgetItem *item = List1->currentItem(); item && item->isSelected())
                    List1_Click();
            };
            connect(List1, &QListWidget::currentRowChanged, this, chosen);
            connect(List1, &QListWidget::itemSelectionChanged, this, chosen);
            w = List1;
            break;
        }
        case Kind::Preview:
            Text5 = new QPlainTextEdit(QString::fromLatin1(c.text), this);
            Text5->setReadOnly(true);
            Text5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            Text5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            w = Text5;
            break;
        case Kind::PictureBox: {
            Picture1 = new QFrame(this);
            Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            Picture1->setLineWidth(2);
            w = Picture1;
            break;
        }
        case Kind::ScrollBar:
            VScroll1 = new QScrollBar(Qt::Vertical, this);
            VScroll1->setRange(0, 43);
            VScroll1->setSingleStep(1);
            VScroll1->setPageStep(10);
            VScroll1->setValue(1);
            VScroll1->setTracking(true); // the picture follows the thumb while it is dragged
            connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
            w = VScroll1;
            break;
        case Kind::Option: {
            const int index = name.mid(8, 1).toInt(); // "Option1(n)"
            auto *option = new QRadioButton(QString::fromLatin1(c.text), this);
            Option1[static_cast<std::size_t>(index)] = option;
            option->setChecked(index == 0);
            connect(option, &QRadioButton::clicked, this, [this, index] { Option1_Click(index); });
            w = option;
            break;
        }
        }
        w->setObjectName(name);
        w->setGeometry(twipsRect(c.left, c.top, c.width, c.height));
        applyLook(w, c);
    }

    // Picture2 inside Picture1's client area, which clips it.
    paletteView_ = new QWidget(Picture1);
    paletteView_->setGeometry(Picture1->contentsRect());
    textbox::setBackColor(paletteView_, 0x00C0C0C0);
    Picture2 = new PaletteBox(kPaletteWidthTwips, kPaletteStoredHeightTwips, 0x80000005, paletteView_);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->move(twipsToPxX(kPaletteOffsetTwips), twipsToPxY(kPaletteOffsetTwips));
    Picture2->onMouseUp([this](Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y) {
        Picture2_MouseUp(button, shift, x, y);
    });
    // A current cell moved by the keyboard scrolls into view.
    Picture2->onCurrentCellChanged([this](int index) {
        const int row = index / Palette::kCellsPerRow;
        const int shown = std::max(1, int(paletteView_->height() / Picture2->picture().pixelsPerUnitY()));
        if (row < VScroll1->value())
            VScroll1->setValue(row);
        else if (row >= VScroll1->value() + shown)
            VScroll1->setValue(row - shown + 1);
    });
    access::installCellGridKeys(Picture2, Picture2, kPalettePageRows);
}

void frmCFonts::Form_Load()
{
    background_.load(
        TileSurface::fitted(QPixmap(QStringLiteral(":/tiles/cfonts.jpg")), kTileSurfaceStoredTwips), this);

    Picture2->setHeightTwips(kPaletteHeightRows * kCharHeightTwips);
    BoldShown = 0;
    CFonts::FillColorTable();
    DrawPalette();
    LoadFontList();
    VScroll1->setValue(0);

    palette_.BackColorIndex = 12;
    palette_.WorkColor = CFonts::ColorTable.color(12, CFonts::ShownColor);
    textbox::setBackColor(Text5, static_cast<std::uint32_t>(CFonts::cellAsColor(palette_.WorkColor)));
    palette_.ForeColorIndex = 26;
    textbox::setForeColor(
        Text5, static_cast<std::uint32_t>(CFonts::ColorTable.color(26, CFonts::ShownColor)));
}

void frmCFonts::DrawPalette()
{
    Picture2->setCellCount(palette_.draw(CFonts::ColorTable, Picture2->picture()));
    Picture2->update();
}

void frmCFonts::LoadFontList()
{
    for (const QString &family : screenFontNames())
        addSorted(List1, family);
    if (List1->count() > 0) {
        const QString first = List1->item(0)->text();
        textbox::setFontName(Text5, first);
        Text5->setPlainText(first);
    }
    textbox::setFontSize(Text5, 12);
    Text1->setText(QStringLiteral("FontSize = 8.25"));
}

void frmCFonts::VScroll1_Change()
{
    Picture2->move(Picture2->x(), -twipsToPxY(VScroll1->value() * kCharHeightTwips));
}

void frmCFonts::Picture2_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double x, double y)
{
    const PickMode mode = Option1[0]->isChecked() ? PickMode::Background : PickMode::Text;
    palette_.pick(x, y, mode, CFonts::ColorTable, { Text5, quizBox("Text1"), quizBox("Text2") });
}

void frmCFonts::Option1_Click(int)
{
    // The mode is read when a pick happens.
}

void frmCFonts::List1_Click()
{
    const QListWidgetItem *item = List1->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    Text5->setPlainText(name);
    textbox::setFontName(Text5, name);
    for (QWidget *box : { quizBox("Text1"), quizBox("Text2") }) {
        if (box)
            textbox::setFontName(box, name);
    }
}

void frmCFonts::cmdAction_Click(int index)
{
    // Always the quiz question box, the quiz answer box, then the preview;
    // each changes from its own current value.
    const std::array<QWidget *, 3> boxes { quizBox("Text1"), quizBox("Text2"), Text5 };
    switch (index) {
    case 0:
        for (QWidget *box : boxes) {
            if (box)
                textbox::setFontBold(box, !textbox::fontBold(box));
        }
        BoldShown = textbox::fontBold(Text5) ? -1 : 0;
        Text1->setText(statusText(textbox::fontSize(Text5), textbox::fontBold(Text5)));
        break;
    case 1:
        for (QWidget *box : boxes) {
            if (box)
                textbox::setFontSize(
                    box, std::min(textbox::fontSize(box) + (box == Text5 ? 2 : 3), kLargestFontSize));
        }
        Text1->setText(statusText(textbox::fontSize(Text5), BoldShown != 0));
        break;
    case 2:
        for (QWidget *box : boxes) {
            if (!box)
                continue;
            const double size = textbox::fontSize(box);
            // Never below 1 point: a box between 2 and 3 points goes to 1.
            textbox::setFontSize(box, size <= 2 ? 2.0 : std::max(1.0, size - 2));
        }
        Text1->setText(statusText(textbox::fontSize(Text5), BoldShown != 0));
        break;
    case 3:
        for (QWidget *box : boxes) {
            if (box)
                textbox::setFontItalic(box, !textbox::fontItalic(box));
        }
        break;
    default:
        break;
    }
}

void frmCFonts::Command1_Click()
{
    // Unloads the window, the same path as its close box.
    close();
}

QString frmCFonts::statusText(double size, bool bold)
{
    QString number = QString::number(size, 'f', 2);
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return QStringLiteral("FontSize = ") + number + (bold ? QStringLiteral(" Bold") : QString());
}

QWidget *frmCFonts::quizBox(const char *name)
{
    QWidget *quiz = Forms::instance().find(kQuizForm);
    return quiz ? quiz->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
}

void frmCFonts::resizeEvent(QResizeEvent *event)
{
    background_.sizeStep(this);
    QWidget::resizeEvent(event);
}

void frmCFonts::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    background_.paintStep(painter);
}

QStringList screenFontNames()
{
    // A family offered by several foundries comes as "Name [Foundry]" once
    // per foundry; the user chooses the family.
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]$"));
    QStringList names;
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        QString name = family;
        name.remove(foundry);
        names << name;
    }
    names.removeDuplicates();
    return names;
}

void registerCFontsForm()
{
    Forms::instance().registerForm(kFormName, [] { return new frmCFonts; });
}

} // namespace parlova
