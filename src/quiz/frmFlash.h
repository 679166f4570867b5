#pragma once
// The quiz window: one question of a section at a time with its number, the
// answer on request, and four ways to move (Previous, Next, a pick from the
// go-to list, the 30-second timer). The character in CurrentCharacter speaks
// every question, answer and status line. The options panel chooses the
// section and the character, switches the character and its balloon, and
// opens the fonts-and-colours and wallpaper windows.
//
// The window is a form: Form_Load() is its load sequence and each handler
// is named after the control and event it serves. load() makes the window
// and runs the load sequence, as the forms registry does.

#include "background/tiled_background.h"
#include "character/my_agent.h"
#include "platform/file_dialog.h"
#include "quiz/store/data_control.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <array>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace parlova::learning {
class Study;
}

namespace parlova {

class PictureButton;
class ClickableLabel;

// What the window says when a command would speak but no character is loaded.
QString noCharacterMessage();

class frmFlash : public QMainWindow, public TileHost {
    Q_OBJECT

public:
    explicit frmFlash(QWidget *parent = nullptr);
    ~frmFlash() override;

    // Makes the window and runs its load sequence.
    static frmFlash *load();

    // The load sequence: tile set-up, the store's address, the character
    // choice and, only when it succeeds, the welcome and the waiting state;
    // then the store opens on Section A's table.
    void Form_Load();

    // The system directory with a trailing separator ("" when it cannot be read).
    static QString GetWindowsDir();
    // One choice of character through the file dialog; true on success.
    // afterSuccess runs under the same failure handling as the loading.
    bool ChooseCharacter(const std::function<void()> &afterSuccess = {});
    // Where the character stands for a window at leftTwips, topTwips:
    // (left + 3450) / tppX, (top + 900) / tppY, halves to even. Throws
    // AppError (overflow) outside 16-bit signed whole numbers.
    static QPoint characterPlace(double leftTwips, double topTwips, double tppX, double tppY);

    // The loaded character, or nullptr.
    AgentCharacter *CurrentCharacter() const { return CurrentCharacter_.data(); }

    // Handlers.
    void Command1_Click(); // Section A
    void Command6_Click(); // Section B
    void Command4_Click(); // Section C
    void Command7_Click(); // Section D
    void Picture1_Click(); // Previous
    void Picture2_Click(); // show answer
    void Picture3_Click(); // Next
    void Picture5_Click(); // Exit
    void Combo1_Click(); // go to the picked number
    void Timer1_Timer(); // auto next
    void Check1_Click(); // balloon
    void Check2_Click(); // Show Answers
    void Check3_Click(); // Auto Next
    void Command3_Click(); // Select Agent
    void Command5_Click(); // Fonts / Colors
    void Command9_Click(); // Wallpaper
    void Label6_Click(); // Hide Character
    void Label7_Click(); // Show Character
    void Option1_Click(int index);
    void mnuAbout_Click();
    void mnuZentraBrainDumps_Click();
    void mnuZentraBook_Click();
    void mnuOpenBank_Click(); // File: Open Question Bank...
    void mnuImport_Click(); // File: Import Questions...
    void mnuSection_Click(int index); // Section: the section at index

    // The sections of the open bank, in its order (the Section buttons show
    // the first four, the Section menu all of them).
    const BankInfo &bankSections() const { return bank_; }
    // Opens another bank and its first section; false (with the cause
    // shown) when it cannot be opened, and the open bank stays.
    bool openBank(const QString &file);

    // TileHost: the wallpaper window's new tile, on the unchanged grid.
    void replaceTile(const QPixmap &picture) override;
    const TiledBackground &background() const { return background_; }

    // Controls, named as on the form.
    QLineEdit *Text6 { nullptr };
    QLineEdit *Text5 { nullptr };
    QLineEdit *Text4 { nullptr };
    QLineEdit *Text3 { nullptr };
    QPlainTextEdit *Text1 { nullptr };
    QPlainTextEdit *Text2 { nullptr };
    PictureButton *Picture1 { nullptr };
    PictureButton *Picture2 { nullptr };
    PictureButton *Picture3 { nullptr };
    PictureButton *Picture5 { nullptr };
    QGroupBox *Frame1 { nullptr };
    QFrame *Frame5 { nullptr };
    QFrame *Frame4 { nullptr };
    QFrame *Frame3 { nullptr };
    QPushButton *Command1 { nullptr };
    QPushButton *Command6 { nullptr };
    QPushButton *Command4 { nullptr };
    QPushButton *Command7 { nullptr };
    std::array<QRadioButton *, 2> Option1 {};
    ClickableLabel *Label6 { nullptr };
    ClickableLabel *Label7 { nullptr };
    QPushButton *Command3 { nullptr };
    QPushButton *Command5 { nullptr };
    QPushButton *Command9 { nullptr };
    QLabel *Label1 { nullptr };
    QComboBox *Combo1 { nullptr };
    QLabel *Label5 { nullptr };
    QCheckBox *Check1 { nullptr };
    QCheckBox *Check2 { nullptr };
    QCheckBox *Check3 { nullptr };
    QTimer *Timer1 { nullptr };
    QAction *mnuStopSpeaking { nullptr }; // Options: "Stop speaking when I move on"
    DataControl datPrimaryRS;
    CommonDialog CommonDialog1;
    CommonDialog BankDialog; // for banks and imports, apart from the character's
    QMenu *mnuSection { nullptr };
    parlova::MyAgent *MyAgent { nullptr };
    // The Study menu and review mode.
    learning::Study *study_ { nullptr };

signals:
    // Every request the current character is given, as it is issued.
    void characterRequest(const parlova::AgentRequestInfo &info);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The section a Section button (0-3) stands for, if any.
    std::optional<SectionInfo> buttonSection(int button) const;
    void openSection(const SectionInfo &section);
    bool allClassic() const;
    void openSectionButton(int button);
    // Reads the open bank's sections into the buttons and the Section menu.
    void showBankSections();
    // The section's language for the character; tells once per language
    // when there is no voice for it.
    void applySpeechLanguage();
    void answerStep();
    // Speaks through the character; throws AppError when there is none.
    void speak(const QString &text);
    // For the commands that go on without a character: speaks, or notes that
    // nothing could be spoken; tellMissingCharacter() tells the user once.
    void speakOrNote(const QString &text);
    // Announces the text and, unless the screen reader speaks, has the
    // character speak it.
    void say(const QString &text);
    void tellMissingCharacter();
    void setCharacterShown(bool shown);
    void applyBalloonChoice();
    void fillQuestionList();
    void clearGoTo();
    void paintClient(QPainter &painter);

    QPointer<AgentCharacter> CurrentCharacter_;
    QMetaObject::Connection relay_;
    bool speechMissed_ { false };
    BankInfo bank_;
    std::optional<SectionInfo> section_; // the open section
    QSet<QString> toldNoVoice_;
    TiledBackground background_;
    QWidget *client_ { nullptr };
};

// A label that tells when it is clicked.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace parlova
