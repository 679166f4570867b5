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

class frmIntro : public QWidget {
    Q_OBJECT

public:
    explicit frmIntro(QWidget *parent = nullptr);
    ~frmIntro() override;

    // The terms of use as Text1 shows them.
    static QString termsText();

    // Yes: loads the quiz window (its load sequence, with the character
    // dialog, runs while this window is on screen), shows it, closes this one.
    void Command1_Click();
    // No: closes the about, fonts-and-colours, quiz and terms windows, in
    // that order; never loads one.
    void Command2_Click();
    // About: opens the about window beside this one.
    void Command3_Click();

    QLineEdit *Text6 { nullptr };
    QPlainTextEdit *Text1 { nullptr };
    QLabel *Picture1 { nullptr };
    QLineEdit *Text2 { nullptr };
    QPushButton *Command1 { nullptr };
    QPushButton *Command2 { nullptr };
    QPushButton *Command3 { nullptr };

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
