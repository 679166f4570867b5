#pragma once
// The about window: the product's name, the author's credit and the maker's
// rights notice over the tiled background, and six links (five labels that
// turn yellow under the pointer, and one picture).
//
// The window is opened through the forms registry as "FrmAbout" (see
// registerAboutForm below); it is a top-level window without a Qt parent, so
// it outlives the window that opened it, and the shut-down paths close it
// through the registry like every other form.

#include "background/tiled_background.h"

#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

namespace parlova {

class FrmAbout final : public QWidget {
    Q_OBJECT

public:
    // `owner` is only where the window centres itself; it is not the Qt
    // parent, so closing the owner leaves the about window open.
    explicit FrmAbout(QWidget *owner = nullptr);
    ~FrmAbout() override;

    static constexpr std::uint32_t kLinkColor = 16777215; // white
    static constexpr std::uint32_t kHoverColor = 65535; // yellow
    static constexpr std::uint32_t kBoxColor = 0; // black

    // Controls, by their form names. The window owns them (Qt parent).
    QLabel *Picture1 { nullptr };
    QLabel *Label5 { nullptr };
    QLabel *Label2 { nullptr };
    QLabel *Label3 { nullptr };
    QLabel *Label4 { nullptr };
    QLabel *Label1 { nullptr };
    QLabel *Label7 { nullptr };
    QLabel *Label8 { nullptr };
    QLabel *Label6 { nullptr };
    QLabel *Label9 { nullptr };
    QLabel *Picture3 { nullptr };
    QPushButton *Command1 { nullptr };

    // The five link labels in the order they are whitened.
    std::array<QLabel *, 5> linkLabels() const { return { Label3, Label4, Label6, Label8, Label9 }; }

    // Text colour of a label as a colour value (red in the low byte).
    static std::uint32_t foreColor(const QLabel *label);

    // Event handlers, named after control and event.
    void Form_Load();
    void Form_MouseMove();
    void Label3_MouseMove();
    void Label4_MouseMove();
    void Label6_MouseMove();
    void Label8_MouseMove();
    void Label9_MouseMove();
    void Label3_Click();
    void Label4_Click();
    void Label6_Click();
    void Label8_Click();
    void Label9_Click();
    void Picture3_Click();
    void Command1_Click();

    // The pictures and the pointer of this window, drawn by code.
    // At a device pixel ratio above 1 they are drawn with that many pixels
    // per logical pixel, never stretched.
    static QPixmap makerLogo(qreal devicePixelRatio = 1.0); // Picture1, 96 x 29
    static QPixmap makerBadge(qreal devicePixelRatio = 1.0); // Picture3, 120 x 19
    static QPixmap lightningBolt(int size); // the link pointer, 32 or 16 pixels

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void centreOn(const QWidget *owner);
    static void setForeColor(QLabel *label, std::uint32_t color);

    // Picture2, the hidden tile surface, and the tile state.
    TiledBackground background_;
    bool secondReleaseOfDoubleClick_ { false };
};

// Registers "FrmAbout" with the forms registry. Called once at start-up.
void registerAboutForm();

} // namespace parlova
