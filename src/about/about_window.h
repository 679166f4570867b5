#pragma once
// The about window: the product's name, the author's credit and the maker's
// rights notice over the tiled background, and six links (five labels that
// turn yellow under the pointer, and one picture).
//
// The window is opened through the window registry as "about" (see
// registerAboutWindow below); it is a top-level window without a Qt parent, so
// it outlives the window that opened it, and the shut-down paths close it
// through the registry like every other window.

#include "background/tiled_background.h"

#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

namespace parlova {

class AboutWindow final : public QWidget {
    Q_OBJECT

public:
    // `owner` is only where the window centres itself; it is not the Qt
    // parent, so closing the owner leaves the about window open.
    explicit AboutWindow(QWidget *owner = nullptr);
    ~AboutWindow() override;

    static constexpr std::uint32_t kLinkColor = 16777215; // white
    static constexpr std::uint32_t kHoverColor = 65535; // yellow
    static constexpr std::uint32_t kBoxColor = 0; // black

    // Controls. The window owns them (Qt parent).
    QLabel *logo { nullptr };
    QLabel *productName { nullptr };
    QLabel *rightsNotice { nullptr };
    QLabel *homePageLink { nullptr };
    QLabel *feedbackLink { nullptr };
    QLabel *authorCredit { nullptr };
    QLabel *downloadsHeading { nullptr };
    QLabel *microsoftAgentLink { nullptr };
    QLabel *characterSiteOneLink { nullptr };
    QLabel *characterSiteTwoLink { nullptr };
    QLabel *homePageBadge { nullptr };
    QPushButton *okButton { nullptr };

    // The five link labels in the order they are whitened.
    std::array<QLabel *, 5> linkLabels() const
    {
        return { homePageLink, feedbackLink, characterSiteOneLink, microsoftAgentLink, characterSiteTwoLink };
    }

    // Text colour of a label as a colour value (red in the low byte).
    static std::uint32_t foreColor(const QLabel *label);

    // The load sequence, and what the pointer and the controls do.
    void runLoadSequence();
    void onWindowMouseMove();
    void onHomePageLinkMouseMove();
    void onFeedbackLinkMouseMove();
    void onCharacterSiteOneLinkMouseMove();
    void onMicrosoftAgentLinkMouseMove();
    void onCharacterSiteTwoLinkMouseMove();
    void openHomePage();
    void sendFeedback();
    void openCharacterSiteOne();
    void openMicrosoftAgentPage();
    void openCharacterSiteTwo();
    void openHomePageFromBadge();
    void onOkClicked();

    // The pictures and the pointer of this window, drawn by code.
    // At a device pixel ratio above 1 they are drawn with that many pixels
    // per logical pixel, never stretched.
    static QPixmap makerLogo(qreal devicePixelRatio = 1.0); // logo, 96 x 29
    static QPixmap makerBadge(qreal devicePixelRatio = 1.0); // homePageBadge, 120 x 19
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

    // The hidden tile surface and the tile state.
    TiledBackground background_;
    bool secondReleaseOfDoubleClick_ { false };
};

// Registers "about" with the window registry. Called once at start-up.
void registerAboutWindow();

} // namespace parlova
