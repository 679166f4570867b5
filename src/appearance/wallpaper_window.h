#pragma once
// The wallpaper window: 28 previews in 7 columns and 4 rows; a click on
// preview N loads tile file N from the program's folder into the quiz
// window's tile and repaints the quiz window at once. Nothing is stored: the
// next start shows tile 1 again.
//
// The quiz window is reached through the window registry as a TileHost, so
// this window needs no link to the quiz window's code. While the quiz window
// is closed a click does nothing; a tile file that is missing or cannot be
// read leaves the quiz window's picture as it was.

#include "background/tiled_background.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>
#include <array>

class QPushButton;

namespace parlova {

// The caption: the window's name, two blanks, the maker's web address.
inline constexpr char kWallpaperCaption[] = "Wallpaper settings  https://www.zentra.example/";

// One preview control: a picture box with a single sunken border on the
// window-background colour, showing its picture from the top-left corner at
// its size in logical pixels (the control is smaller than the picture, so
// only that part shows, the same part at every screen density).
// Clicked with the mouse, or with Space while it has the focus.
class TilePreview final : public QAbstractButton {
    Q_OBJECT
public:
    TilePreview(const QPixmap &picture, QWidget *parent);
    const QPixmap &picture() const { return picture_.picture(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TilePreviewPicture picture_;
};

class WallpaperWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTiles = 28;

    explicit WallpaperWindow(QWidget *parent = nullptr);
    ~WallpaperWindow() override;

    // Click on preview n (1 ... 28): choose tile n for the quiz window.
    void chooseTile(int n);
    // Exit.
    void onExitClicked();

    // The previews: tile n is tiles[n - 1], named "tile<n>".
    std::array<TilePreview *, kTiles> tiles {};
    QPushButton *exitButton { nullptr };
};

} // namespace parlova
