/*
 * Builds a fixed-size window of 28 picture buttons on a 7-by-4 grid and an Exit button, all placed
 * from twip geometry. Each button's click passes its 1-based number to chooseTile(), which loads
 * the numbered tile file and hands the picture to the quiz window found in the window registry.
 * TilePreview paints its picture clipped inside a sunken two-pixel frame, with a focus rectangle
 * while focused. The window starts centred on the quiz window when one is registered.
 */
#include "appearance/wallpaper_window.h"

#include "access/windows.h"
#include "background/tiled_background.h"
#include "platform/colors.h"
#include "platform/message_box.h"
#include "platform/metrics.h"
#include "platform/window_registry.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

namespace parlova {

namespace {

constexpr std::uint32_t kWindowBackColor = 0x80000007; // menu text
constexpr std::uint32_t kPreviewBackColor = 0x80000005; // window background
constexpr int kClientWidth = 7875;
constexpr int kClientHeight = 4815;

// The previews stand on a grid with a pitch of 1080 twips from (120, 120).
struct ControlGeometry {
    int left, top, width, height;
};

// Index i lands in column i % 7 and row i / 7: i = 8 gives column 1, row 1, at (1200, 1200).
constexpr std::array<ControlGeometry, WallpaperWindow::kTiles> kPreviews = [] {
    std::array<ControlGeometry, WallpaperWindow::kTiles> table {};
    for (int i = 0; i < WallpaperWindow::kTiles; ++i)
        table[std::size_t(i)] = { 120 + 1080 * (i % 7), 120 + 1080 * (i / 7), 1000, 1000 };
    return table;
}();

constexpr ControlGeometry kExitButton { 3060, 4440, 1605, 285 };

QRect place(const ControlGeometry &g)
{
    return twipsRect(g.left, g.top, g.width, g.height);
}

} // namespace

TilePreview::TilePreview(const QPixmap &picture, QWidget *parent)
    : QAbstractButton(parent)
    , picture_(picture)
{
    // Strong focus lets tab and click focus it, so Space can press it.
    setFocusPolicy(Qt::StrongFocus);
}

QSize TilePreview::sizeHint() const
{
    // The hint is the current size, so the geometry set by the window stays as it is.
    return size();
}

void TilePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect();
    const int border = 2;
    // A two-pixel inset leaves room for the panel frame painted later over the edge.
    const QRect inner = frame.adjusted(border, border, -border, -border);
    painter.fillRect(inner, colorFromValue(kPreviewBackColor));
    picture_.paint(painter, inner);
    // Painted after the picture so the sunken frame covers its edge.
    qDrawWinPanel(&painter, frame, palette(), true);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // One pixel further in, so the focus rectangle does not touch the frame.
        option.rect = inner.adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

WallpaperWindow::WallpaperWindow(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QString::fromLatin1(kWallpaperCaption));
    // Fixed single border: no maximise or minimise button, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsToPxX(kClientWidth), twipsToPxY(kClientHeight));
    QPalette colors = palette();
    colors.setColor(QPalette::Window, colorFromValue(kWindowBackColor));
    setPalette(colors);
    // Without auto-fill the Window colour set above would not be painted.
    setAutoFillBackground(true);

    for (int i = 0; i < kTiles; ++i) {
        // n is 1-based; it names the control and picks the file in chooseTile().
        const int n = i + 1;
        auto *preview = new TilePreview(QPixmap(QStringLiteral(":/wallpaper/%1.jpg").arg(n)), this);
        preview->setObjectName(QStringLiteral("tile%1").arg(n));
        preview->setAccessibleName(tr("Tile %1").arg(n));
        preview->setGeometry(place(kPreviews[std::size_t(i)]));
        // n is captured by value, so each button keeps its own number.
        connect(preview, &QAbstractButton::clicked, this, [this, n] { chooseTile(n); });
        tiles[std::size_t(i)] = preview;
    }

    exitButton = new QPushButton(QStringLiteral("Exit"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    exitButton->setGeometry(place(kExitButton));
    connect(exitButton, &QPushButton::clicked, this, &WallpaperWindow::onExitClicked);

    // Start centred on the quiz window, its owner.
    if (const QWidget *owner = WindowRegistry::instance().find(QStringLiteral("quiz"))) {
        // A rectangle of this window's size centred on the quiz window's frame gives the top-left
        // corner to move to.
        QRect frame(QPoint(), size());
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }

    // Each preview named for its picture; arrow keys move between them.
    access::prepareWindow(this);
}

WallpaperWindow::~WallpaperWindow() = default;

void WallpaperWindow::chooseTile(int n)
{
    // Null when no quiz window is registered or it is not a TileHost; the click then does nothing.
    auto *quiz = dynamic_cast<TileHost *>(WindowRegistry::instance().find(QStringLiteral("quiz")));
    if (!quiz)
        return;
    // A missing or unreadable file keeps the picture the quiz window has,
    // and the user is told which file and why.
    const std::optional<QPixmap> picture = loadTilePicture(tileFileName(n));
    if (!picture) {
        // The reason is worked out by walking the path a second time.
        showMessage(this, tilePictureProblem(tileFileName(n)));
        return;
    }
    quiz->replaceTile(*picture);
    access::announce(this, QStringLiteral("%1 chosen as the wallpaper").arg(access::tileName(n)));
}

void WallpaperWindow::onExitClicked()
{
    close();
}

} // namespace parlova
