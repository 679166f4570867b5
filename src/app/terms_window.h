#pragma once
// The terms window: the first window of the program. It shows the terms of
// use and asks whether the user agrees. Yes opens the quiz window and closes
// this one, No closes every window and so ends the program, About opens the
// about window beside it.

#include "background/tiled_background.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace parlova {

// The maker's home page, shown in the caption after the program's name.
inline const QString kMakerHomePage = QStringLiteral("https://www.zentra.example/");

class TermsWindow : public QWidget {
    Q_OBJECT

public:
    explicit TermsWindow(QWidget *parent = nullptr);
    ~TermsWindow() override;

    // The terms of use as termsBox shows them.
    static QString termsOfUse();

    // Yes: loads the quiz window (its load sequence, with the character
    // dialog, runs while this window is on screen), shows it, closes this one.
    void agree();
    // No: closes the about, fonts-and-colours, quiz and terms windows, in
    // that order; never loads one.
    void disagree();
    // About: opens the about window beside this one.
    void openAbout();

    QLineEdit *titleBox { nullptr };
    QPlainTextEdit *termsBox { nullptr };
    QLabel *logo { nullptr };
    QLineEdit *agreeQuestion { nullptr };
    QPushButton *yesButton { nullptr };
    QPushButton *noButton { nullptr };
    QPushButton *aboutButton { nullptr };

    const TiledBackground &background() const { return background_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TiledBackground background_;
};

// The maker's small logo, drawn for the given size in pixels.
QPixmap makerLogo(QSize size);

} // namespace parlova
