#include "appearance/fonts_colors_window.h"

#include "access/keyboard.h"
#include "access/windows.h"
#include "appearance/color_table.h"
#include "platform/colors.h"
#include "platform/fonts.h"
#include "platform/metrics.h"
#include "platform/textbox.h"
#include "platform/window_registry.h"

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
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace parlova {

namespace {

const QString kWindowName = QStringLiteral("fonts-colours");
const QString kQuizWindow = QStringLiteral("quiz");

// The style buttons' names, in the order of FontsColorsWindow::styleButtons.
const char *const kStyleButtonNames[] = { "boldButton", "largerButton", "smallerButton", "italicButton" };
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
// Page Up and Page Down in the palette move by the large step of paletteScroll.
constexpr int kPalettePageRows = 10;

// The tile surface is stored smaller than its 80 x 80 picture and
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
    { "optionStrip", Kind::TextBox, 270, 315, 3915, 360, "", nullptr, kDefaultFont, false, 0x80000000,
        kNoColor },
    { "sizeStatus", Kind::StatusBox, 4320, 315, 3800, 810, "Change Font", "MS Sans Serif", 12, true,
        0x8000000A, kNoColor },
    { "paletteFrame", Kind::PictureBox, 270, 690, 3615, 5385, "", nullptr, kDefaultFont, false, 0x00C0C0C0,
        kNoColor },
    { "paletteScroll", Kind::ScrollBar, 3885, 690, 300, 5385, "", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
    { "backColorOption", Kind::Option, 390, 375, 1560, 270, "Backcolor", "MS Sans Serif", 12, true,
        0x80000004, 0 },
    { "foreColorOption", Kind::Option, 2265, 390, 1530, 255, "Forecolor", "MS Sans Serif", 12, true,
        0x80000004, 0 },
    { "largerButton", Kind::Button, 4410, 675, 900, 360, "+", "MS Sans Serif", 13.5, false, kNoColor,
        kNoColor },
    { "smallerButton", Kind::Button, 5325, 675, 900, 360, "-", "MS Sans Serif", 13.5, false, kNoColor,
        kNoColor },
    { "boldButton", Kind::Button, 6225, 690, 900, 350, "Bold", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
    { "italicButton", Kind::Button, 7140, 690, 900, 350, "Italic", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
    { "fontList", Kind::ListBox, 4320, 1155, 3795, 3765, "", nullptr, kDefaultFont, false, kNoColor,
        kNoColor },
    { "preview", Kind::Preview, 4365, 5235, 3750, 780, "preview", "Arial", 14.25, false, 0x8000000A,
        0x80000005 },
    { "exitButton", Kind::Button, 3765, 6255, 1125, 375, "Exit", nullptr, kDefaultFont, false, kNoColor,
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
        return colors::colorTable.text(index, colors::ColorName);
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
// FontsColorsWindow

FontsColorsWindow::FontsColorsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(kWindowName);
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsToPxX(kClientWidth), twipsToPxY(kClientHeight));
    // Only the window's own background: its boxes and lists keep theirs.
    QPalette background = palette();
    background.setColor(QPalette::Window, colorFromValue(kInactiveBorder));
    setPalette(background);
    setAutoFillBackground(true);
    setFont(formFont());
    createControls();
    runLoadSequence();

    // Centred on the quiz window, or on the screen while there is none.
    QRect owner;
    if (const QWidget *quiz = WindowRegistry::instance().find(kQuizWindow); quiz && quiz->isVisible())
        owner = quiz->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        owner = screen->availableGeometry();
    if (owner.isValid())
        move(owner.center() - QPoint(width() / 2, height() / 2));

    access::prepareWindow(this);
}

FontsColorsWindow::~FontsColorsWindow() = default;

void FontsColorsWindow::createControls()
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
                sizeStatus = box;
            } else {
                optionStrip = box;
            }
            w = box;
            break;
        }
        case Kind::Button: {
            auto *button = new QPushButton(QString::fromLatin1(c.text), this);
            if (name == QLatin1String("exitButton")) {
                exitButton = button;
                connect(button, &QPushButton::clicked, this, [this] { onExitClicked(); });
            } else {
                const int index
                    = int(std::find(std::begin(kStyleButtonNames), std::end(kStyleButtonNames), name)
                        - std::begin(kStyleButtonNames));
                styleButtons[static_cast<std::size_t>(index)] = button;
                connect(button, &QPushButton::clicked, this, [this, index] { onStyleButtonClicked(index); });
            }
            w = button;
            break;
        }
        case Kind::ListBox: {
            fontList = new QListWidget(this);
            // A font applies when the user chooses a name: a click on it, or a
            // key that moves the selection. Focus arriving in the list makes
            // its first row current without selecting it, and applies nothing.
            // A click makes the row current first and selects it after; a key
            // selects first and makes it current after: each applies once.
            const auto chosen = [this] {
                if (const QListWidgetItem *item = fontList->currentItem(); item && item->isSelected())
                    onFontChosen();
            };
            connect(fontList, &QListWidget::currentRowChanged, this, chosen);
            connect(fontList, &QListWidget::itemSelectionChanged, this, chosen);
            w = fontList;
            break;
        }
        case Kind::Preview:
            preview = new QPlainTextEdit(QString::fromLatin1(c.text), this);
            preview->setReadOnly(true);
            preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            w = preview;
            break;
        case Kind::PictureBox: {
            paletteFrame = new QFrame(this);
            paletteFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            paletteFrame->setLineWidth(2);
            w = paletteFrame;
            break;
        }
        case Kind::ScrollBar:
            paletteScroll = new QScrollBar(Qt::Vertical, this);
            paletteScroll->setRange(0, 43);
            paletteScroll->setSingleStep(1);
            paletteScroll->setPageStep(10);
            paletteScroll->setValue(1);
            paletteScroll->setTracking(true); // the picture follows the thumb while it is dragged
            connect(paletteScroll, &QScrollBar::valueChanged, this, [this] { onPaletteScrolled(); });
            w = paletteScroll;
            break;
        case Kind::Option: {
            const int index = name == QLatin1String("backColorOption") ? 0 : 1;
            auto *option = new QRadioButton(QString::fromLatin1(c.text), this);
            (index == 0 ? backColorOption : foreColorOption) = option;
            option->setChecked(index == 0);
            connect(option, &QRadioButton::clicked, this, [this, index] { onColorTargetClicked(index); });
            w = option;
            break;
        }
        }
        w->setObjectName(name);
        w->setGeometry(twipsRect(c.left, c.top, c.width, c.height));
        applyLook(w, c);
    }

    // paletteBox inside paletteFrame's client area, which clips it.
    paletteView_ = new QWidget(paletteFrame);
    paletteView_->setGeometry(paletteFrame->contentsRect());
    textbox::setBackColor(paletteView_, 0x00C0C0C0);
    paletteBox = new PaletteBox(kPaletteWidthTwips, kPaletteStoredHeightTwips, 0x80000005, paletteView_);
    paletteBox->setObjectName(QStringLiteral("paletteBox"));
    paletteBox->move(twipsToPxX(kPaletteOffsetTwips), twipsToPxY(kPaletteOffsetTwips));
    paletteBox->onMouseUp([this](Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y) {
        onPaletteMouseUp(button, shift, x, y);
    });
    // A current cell moved by the keyboard scrolls into view.
    paletteBox->onCurrentCellChanged([this](int index) {
        const int row = index / Palette::kCellsPerRow;
        const int shown = std::max(1, int(paletteView_->height() / paletteBox->picture().pixelsPerUnitY()));
        if (row < paletteScroll->value())
            paletteScroll->setValue(row);
        else if (row >= paletteScroll->value() + shown)
            paletteScroll->setValue(row - shown + 1);
    });
    access::installCellGridKeys(paletteBox, paletteBox, kPalettePageRows);
}

void FontsColorsWindow::runLoadSequence()
{
    background_.load(
        TileSurface::fitted(QPixmap(QStringLiteral(":/tiles/cfonts.jpg")), kTileSurfaceStoredTwips), this);

    paletteBox->setHeightTwips(kPaletteHeightRows * kCharHeightTwips);
    boldShown = 0;
    colors::fillColorTable();
    drawPalette();
    loadFontList();
    paletteScroll->setValue(0);

    palette_.backColorIndex = 12;
    palette_.workColor = colors::colorTable.color(12, colors::ShownColor);
    textbox::setBackColor(preview, static_cast<std::uint32_t>(colors::cellAsColor(palette_.workColor)));
    palette_.foreColorIndex = 26;
    textbox::setForeColor(
        preview, static_cast<std::uint32_t>(colors::colorTable.color(26, colors::ShownColor)));
}

void FontsColorsWindow::drawPalette()
{
    paletteBox->setCellCount(palette_.draw(colors::colorTable, paletteBox->picture()));
    paletteBox->update();
}

void FontsColorsWindow::loadFontList()
{
    for (const QString &family : screenFontNames())
        addSorted(fontList, family);
    if (fontList->count() > 0) {
        const QString first = fontList->item(0)->text();
        textbox::setFontName(preview, first);
        preview->setPlainText(first);
    }
    textbox::setFontSize(preview, 12);
    sizeStatus->setText(QStringLiteral("FontSize = 8.25"));
}

void FontsColorsWindow::onPaletteScrolled()
{
    paletteBox->move(paletteBox->x(), -twipsToPxY(paletteScroll->value() * kCharHeightTwips));
}

void FontsColorsWindow::onPaletteMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double x, double y)
{
    const PickMode mode = backColorOption->isChecked() ? PickMode::Background : PickMode::Text;
    palette_.pick(
        x, y, mode, colors::colorTable, { preview, quizBox("questionText"), quizBox("answerText") });
    const int picked = palette_.pickIndex;
    if (picked >= 0 && picked < paletteBox->cellCount())
        access::announce(this,
            QStringLiteral("%1 picked as the %2")
                .arg(paletteBox->cellName(picked),
                    mode == PickMode::Background ? QStringLiteral("background colour")
                                                 : QStringLiteral("text colour")));
}

void FontsColorsWindow::onColorTargetClicked(int)
{
    // The mode is read when a pick happens.
}

void FontsColorsWindow::onFontChosen()
{
    const QListWidgetItem *item = fontList->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    preview->setPlainText(name);
    textbox::setFontName(preview, name);
    for (QWidget *box : { quizBox("questionText"), quizBox("answerText") }) {
        if (box)
            textbox::setFontName(box, name);
    }
}

double largestFittingFontSize(const QPlainTextEdit *box)
{
    // The text area: the box less its frame and scroll bars (measured
    // from the box, so that it holds before the box is first shown), less
    // the document's margin.
    QSizeF room = box->contentsRect().size();
    const auto barShown = [](const QScrollBar *bar, Qt::ScrollBarPolicy policy) {
        return policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && bar->isVisible());
    };
    if (barShown(box->verticalScrollBar(), box->verticalScrollBarPolicy()))
        room.rwidth() -= box->verticalScrollBar()->sizeHint().width();
    if (barShown(box->horizontalScrollBar(), box->horizontalScrollBarPolicy()))
        room.rheight() -= box->horizontalScrollBar()->sizeHint().height();
    const qreal margin = box->document()->documentMargin();
    room -= QSizeF(2 * margin, 2 * margin);
    const auto fits = [&](double points) {
        QFont font = box->font();
        font.setPointSizeF(points);
        QTextLayout layout(QStringLiteral("W"), font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        return line.isValid() && line.height() <= room.height() && line.naturalTextWidth() <= room.width();
    };
    // Quarter points: the sizes the buttons step through are whole or
    // quarter points, and a line's height grows with the size.
    int low = 4; // 1 point
    int high = int(kLargestFontSize * 4);
    if (!fits(low / 4.0))
        return low / 4.0;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (fits(mid / 4.0))
            low = mid;
        else
            high = mid - 1;
    }
    return low / 4.0;
}

void FontsColorsWindow::onStyleButtonClicked(int index)
{
    // Always the quiz question box, the quiz answer box, then the preview;
    // each changes from its own current value.
    const std::array<QWidget *, 3> boxes { quizBox("questionText"), quizBox("answerText"), preview };
    switch (index) {
    case Bold:
        for (QWidget *box : boxes) {
            if (box)
                textbox::setFontBold(box, !textbox::fontBold(box));
        }
        boldShown = textbox::fontBold(preview) ? -1 : 0;
        sizeStatus->setText(statusText(textbox::fontSize(preview), textbox::fontBold(preview)));
        break;
    case Larger: {
        // Every box grows in its own steps until a line no longer fits the
        // question box (the preview's own while the quiz window is closed).
        const auto *measured = qobject_cast<const QPlainTextEdit *>(boxes[0]);
        const double largest = largestFittingFontSize(measured ? measured : preview);
        for (QWidget *box : boxes) {
            if (!box)
                continue;
            const double size = textbox::fontSize(box);
            textbox::setFontSize(box, std::max(size, std::min(size + (box == preview ? 2 : 3), largest)));
        }
        sizeStatus->setText(statusText(textbox::fontSize(preview), boldShown != 0));
        break;
    }
    case Smaller:
        for (QWidget *box : boxes) {
            if (!box)
                continue;
            const double size = textbox::fontSize(box);
            // Never below 1 point: a box between 2 and 3 points goes to 1.
            textbox::setFontSize(box, size <= 2 ? 2.0 : std::max(1.0, size - 2));
        }
        sizeStatus->setText(statusText(textbox::fontSize(preview), boldShown != 0));
        break;
    case Italic:
        for (QWidget *box : boxes) {
            if (box)
                textbox::setFontItalic(box, !textbox::fontItalic(box));
        }
        break;
    default:
        break;
    }
}

void FontsColorsWindow::onExitClicked()
{
    // Unloads the window, the same path as its close box.
    close();
}

QString FontsColorsWindow::statusText(double size, bool bold)
{
    QString number = QString::number(size, 'f', 2);
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return QStringLiteral("FontSize = ") + number + (bold ? QStringLiteral(" Bold") : QString());
}

QWidget *FontsColorsWindow::quizBox(const char *name)
{
    QWidget *quiz = WindowRegistry::instance().find(kQuizWindow);
    return quiz ? quiz->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
}

void FontsColorsWindow::resizeEvent(QResizeEvent *event)
{
    background_.sizeStep(this);
    QWidget::resizeEvent(event);
}

void FontsColorsWindow::paintEvent(QPaintEvent *)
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

void registerFontsColorsWindow()
{
    WindowRegistry::instance().registerWindow(kWindowName, [] { return new FontsColorsWindow; });
}

} // namespace parlova
