#pragma once
// The fonts-and-colours window. It restyles the quiz window's question box
// sizeStatus and answer box optionStrip (font, size, bold, italic, text and background
// colour from the 455-colour palette) and shows every change at once in its
// own preview box preview. Nothing is saved: the styles last until the quiz
// window closes.
//
// The quiz boxes are reached by name through the window registry, so this
// window needs no link to the quiz window's code; while the quiz window is
// closed the steps that would change its boxes do nothing.

#include "access/accessible.h"
#include "appearance/palette.h"
#include "background/tiled_background.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class QFrame;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace parlova {

// The largest size "+" gives a box, in points, whatever the box: the
// largest font size of the toolkit the window was designed against. Within
// it "+" stops sooner, where a line no longer fits the question box
// (largestFittingFontSize()).
inline constexpr double kLargestFontSize = 2160;

// The largest point size (to a quarter point, at most kLargestFontSize) at
// which one line of text in box's font (family, bold, italic) fits inside
// the box: a line's height, as the box lays it out, within the text area's
// height, and a capital W within its width. Past it the box shows a line's
// glyphs cut off, or nothing.
double largestFittingFontSize(const QPlainTextEdit *box);

// paletteBox: shows the palette's persistent image and reports mouse releases
// in character units. For the keyboard and screen readers it is also a grid
// of the drawn cells, each named from colorTable: the arrow keys move a
// current cell, Return or Space pick it as a click on it would.
class PaletteBox final : public QWidget, public access::CellGrid {
    Q_OBJECT
public:
    using MouseUp = std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, double x, double y)>;

    PaletteBox(double widthTwips, double heightTwips, std::uint32_t background, QWidget *parent);

    PalettePicture &picture() { return picture_; }
    const PalettePicture &picture() const { return picture_; }
    // Resizes the box and its image (the image is cleared).
    void setHeightTwips(double heightTwips);
    void onMouseUp(MouseUp handler) { mouseUp_ = std::move(handler); }

    // The cells drawn (table rows 0 .. count - 1); set after each drawing.
    void setCellCount(int count);
    // Called when the current cell changes, to bring it into view.
    void onCurrentCellChanged(std::function<void(int)> handler) { currentChanged_ = std::move(handler); }

    // access::CellGrid
    int cellCount() const override { return cellCount_; }
    int columns() const override { return Palette::kCellsPerRow; }
    QString cellName(int index) const override;
    QRect cellRect(int index) const override;
    int currentCell() const override { return current_; }
    void setCurrentCell(int index) override;
    void activateCell(int index) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double widthTwips_;
    PalettePicture picture_;
    MouseUp mouseUp_;
    int cellCount_ { 0 };
    int current_ { -1 };
    std::function<void(int)> currentChanged_;
};

class FontsColorsWindow final : public QWidget {
    Q_OBJECT
public:
    // Runs the load sequence.
    explicit FontsColorsWindow(QWidget *parent = nullptr);
    ~FontsColorsWindow() override;

    // Controls.
    QLineEdit *optionStrip { nullptr }; // strip behind the option pair
    QLineEdit *sizeStatus { nullptr }; // "FontSize = 12"
    // "Bold", "+", "-", "Italic", in this order (onStyleButtonClicked's index).
    enum StyleButton { Bold = 0, Larger = 1, Smaller = 2, Italic = 3 };
    std::array<QPushButton *, 4> styleButtons {};
    QListWidget *fontList { nullptr };
    QPlainTextEdit *preview { nullptr }; // preview box
    QPushButton *exitButton { nullptr };
    QFrame *paletteFrame { nullptr };
    PaletteBox *paletteBox { nullptr };
    QScrollBar *paletteScroll { nullptr };
    QRadioButton *backColorOption { nullptr }; // "Backcolor": a pick colours the background
    QRadioButton *foreColorOption { nullptr }; // "Forecolor": a pick colours the text

    // Whether the status box adds " Bold": -1 true, 0 false.
    std::int16_t boldShown { 0 };

    Palette &paletteFields() { return palette_; }
    const TiledBackground &background() const { return background_; }

    void drawPalette();
    void loadFontList();

    // What the controls do.
    void onPaletteScrolled();
    void onPaletteMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void onColorTargetClicked(int index); // 0 "Backcolor", 1 "Forecolor"
    void onFontChosen();
    void onStyleButtonClicked(int index); // a StyleButton
    void onExitClicked();

    // The status text for a preview size: "FontSize = 12", "FontSize = 14.25 Bold".
    static QString statusText(double size, bool bold);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void createControls();
    void runLoadSequence();
    // The quiz window's box of that name, or nullptr while it is closed.
    static QWidget *quizBox(const char *name);

    TiledBackground background_;
    Palette palette_;
    QWidget *paletteView_ { nullptr }; // paletteFrame's client area
};

// The names of the screen's fonts in the platform's order, one per family.
QStringList screenFontNames();

// Makes "fonts-colours" known to the window registry.
void registerFontsColorsWindow();

} // namespace parlova
