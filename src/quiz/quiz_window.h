#pragma once
// The quiz window: one question of a section at a time with its number, the
// answer on request, and four ways to move (Previous, Next, a pick from the
// go-to list, the 30-second timer). The loaded character (character())
// speaks every question, answer and status line. The options panel chooses
// the section and the character, switches the character and its balloon,
// and opens the fonts-and-colours and wallpaper windows.
//
// The window only lays out its controls and calls: the bank's cursor
// (bank/question_cursor.h) reads the questions, the character control
// speaks, and the menus of other rooms (decks::BankMenu for opening and
// importing banks, learning::Study for reviews) bring their own logic.
// load() makes the window and runs its load sequence, as the window
// registry does.

#include "background/tiled_background.h"
#include "bank/question_cursor.h"
#include "character/character_control.h"
#include "platform/file_dialog.h"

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

namespace parlova::decks {
class BankMenu;
}
namespace parlova::learning {
class Study;
}

namespace parlova {

class PictureButton;
class ClickableLabel;

// What the window says when a command would speak but no character is loaded.
QString noCharacterMessage();

class QuizWindow : public QMainWindow, public TileHost {
    Q_OBJECT

public:
    explicit QuizWindow(QWidget *parent = nullptr);
    ~QuizWindow() override;

    // Makes the window and runs its load sequence.
    static QuizWindow *load();

    // The load sequence: tile set-up, the store's address, the character
    // choice and, only when it succeeds, the welcome and the waiting state;
    // then the store opens on Section A's table.
    void runLoadSequence();

    // One choice of character through the file dialog; true on success.
    // afterSuccess runs under the same failure handling as the loading.
    bool chooseCharacter(const std::function<void()> &afterSuccess = {});
    // Where the character stands for a window at leftTwips, topTwips:
    // (left + 3450) / tppX, (top + 900) / tppY, halves to even. Throws
    // AppError (overflow) outside 16-bit signed whole numbers.
    static QPoint characterPlace(double leftTwips, double topTwips, double tppX, double tppY);

    // The loaded character, or nullptr.
    AgentCharacter *character() const { return character_.data(); }

    // What the controls do.
    // A Section button (0-3, "Section A" to "Section D" for the classic
    // bank): opens the section it stands for at its first question.
    void onSectionButtonClicked(int button);
    void goToPreviousQuestion(); // Previous
    void showAnswer(); // Answer
    void goToNextQuestion(); // Next
    void exitProgram(); // Exit: closes every window
    void goToPickedQuestion(); // a pick from the "Select Question #" list
    void onAutoNextTimeout(); // every 30 seconds while "Auto Next" is ticked
    void onBalloonBoxClicked(); // "Show Balloon"
    void onShowAnswersClicked(); // "Show Answers"
    void onAutoNextClicked(); // "Auto Next - 30 sec"
    void selectCharacter(); // "Select Agent"
    void openFontsColors(); // "Fonts / Colors"
    void openWallpaper(); // "Wallpaper"
    void hideCharacter(); // the "Hide Character" caption
    void showCharacter(); // the "Show Character" caption
    void onCharacterOptionClicked(); // either option button beside those captions
    void openAbout(); // Help: "About"
    void openBrainDumpsSearch(); // File: "Zentra BrainDumps Search"
    void openZentraBook(); // File: "Zentra Book"
    void openSectionFromMenu(int index); // Section: the section at index

    // File: "Open Question Bank..." and "Import Questions...".
    decks::BankMenu *bankMenu() const { return bankMenu_; }

    // File: "Edit Questions..." (Ctrl+E) opens the question editor, a window
    // of its own room, on the bank, section and question shown here. The
    // program sets the hook that opens it (src/app); without one the entry
    // does nothing.
    using QuestionEditorHook = std::function<void(QuizWindow *window)>;
    static void setQuestionEditorHook(QuestionEditorHook hook);
    void editQuestions();
    QAction *editQuestionsEntry { nullptr };
    // The open section's table (empty before one opens) and the position of
    // its question (-1: none).
    QString openSectionTable() const { return section_ ? section_->table : QString(); }
    int openQuestionRow() const { return section_ ? questions.position() : -1; }
    // Where a question of the bank as read before a save stands after it in
    // its section, from its table, ID and identity; -1 when it is gone.
    using RowAfterSave = std::function<int(const QString &table, const QString &id, const QString &identity)>;
    // The editor saved the bank shown here to `file` (the same file, or the
    // user's own copy of the bundled bank): reads it again and stays at the
    // same section and question where they still exist, without a word from
    // the character (nothing moved for the learner). A section that is gone
    // opens the first.
    void followSavedBank(const QString &file, const RowAfterSave &rowAfter);

    // The sections of the open bank, in its order (the Section buttons show
    // the first four, the Section menu all of them).
    const BankInfo &bankSections() const { return bank_; }
    // Opens another bank and its first section; false (with the cause
    // shown) when it cannot be opened, and the open bank stays.
    bool openBank(const QString &file);

    // TileHost: the wallpaper window's new tile, on the unchanged grid.
    void replaceTile(const QPixmap &picture) override;
    const TiledBackground &background() const { return background_; }

    // Controls.
    QLineEdit *titleBox { nullptr };
    QLineEdit *sectionBox { nullptr };
    QLineEdit *questionLabel { nullptr };
    QLineEdit *questionNumber { nullptr };
    QPlainTextEdit *questionText { nullptr };
    QPlainTextEdit *answerText { nullptr };
    PictureButton *previousButton { nullptr };
    PictureButton *answerButton { nullptr };
    PictureButton *nextButton { nullptr };
    PictureButton *exitButton { nullptr };
    QGroupBox *optionsFrame { nullptr };
    QFrame *sectionsPanel { nullptr };
    QFrame *characterPanel { nullptr };
    QFrame *switchesPanel { nullptr };
    // "Section A" to "Section D", or the first four sections of a bank of
    // the user's own.
    std::array<QPushButton *, 4> sectionButtons {};
    QRadioButton *hideCharacterOption { nullptr };
    QRadioButton *showCharacterOption { nullptr };
    ClickableLabel *hideCharacterLabel { nullptr };
    ClickableLabel *showCharacterLabel { nullptr };
    QPushButton *selectCharacterButton { nullptr };
    QPushButton *fontsColorsButton { nullptr };
    QPushButton *wallpaperButton { nullptr };
    QLabel *goToLabel { nullptr };
    QComboBox *goToList { nullptr };
    QLabel *switchesLabel { nullptr };
    QCheckBox *balloonBox { nullptr };
    QCheckBox *showAnswersBox { nullptr };
    QCheckBox *autoNextBox { nullptr };
    QTimer *autoNextTimer { nullptr };
    QAction *stopSpeakingEntry { nullptr }; // Options: "Stop speaking when I move on"
    QuestionCursor questions;
    FileOpenDialog characterDialog;
    QMenu *sectionMenu { nullptr };
    parlova::CharacterControl *characterControl { nullptr };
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
    // Reads the open bank's sections into the buttons and the Section menu.
    void showBankSections();
    // The section's language for the character: its questions' (which
    // everything else said while it is open shares) or its answers'; tells
    // once per language when there is no voice for it.
    void applySpeechLanguage(const SectionInfo *section = nullptr, bool answers = false);
    // Speaks (or, with orNote, speaks or notes) a question or an answer of
    // `section` (none: the review question's, else the open section) in its
    // side's language, then goes back to the open section's.
    void speakSide(const QString &text, const SectionInfo *section, bool answer, bool orNote);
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

    QPointer<AgentCharacter> character_;
    QMetaObject::Connection relay_;
    bool speechMissed_ { false };
    BankInfo bank_;
    std::optional<SectionInfo> section_; // the open section
    QSet<QString> toldNoVoice_;
    TiledBackground background_;
    QWidget *client_ { nullptr };
    decks::BankMenu *bankMenu_ { nullptr };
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
