#pragma once
// The word balloon: its style word, the layout of the spoken text into the
// balloon's lines, and the balloon's own tool window beside the character.

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <cstdint>

class QPainter;
#include <vector>

namespace parlova {

namespace acs {
struct BalloonInfo;
}

// The balloon's style word as the control takes it.
struct BalloonStyle {
    bool on { true }; // bit 0: spoken text shows in the balloon
    bool sizeToText { true }; // bit 1: the balloon fits the text shown
    bool autoHide { true }; // bit 2: it hides a moment after speech ends
    bool autoPace { true }; // bit 3: words appear as they are spoken
    int charsPerLine { 0 }; // bits 16-23 (0: the character's own)
    int lines { 0 }; // bits 24-31 (0: the character's own)

    static BalloonStyle fromWord(std::uint32_t word);
};

// Colours and font of a character's balloon.
struct BalloonLook {
    QColor text { Qt::black };
    QColor fill { 0xFF, 0xFF, 0xE1 }; // the classic cream balloon
    QColor border { Qt::black };
    QFont font;
    int lines { 2 };
    int charsPerLine { 28 };

    // The file's colours and font where it has a balloon block, else the classic look.
    static BalloonLook from(const acs::BalloonInfo *info);
};

// One word of a spoken text: where it is in the text (UTF-16 units, always
// on grapheme cluster boundaries, so a letter never parts from its marks).
struct BalloonWord {
    int begin { 0 };
    int length { 0 };
};

// The words of a text: runs of grapheme clusters between blanks (a blank
// with a combining mark on it is a letter of its own, as it is drawn).
std::vector<BalloonWord> splitWords(const QString &text);
// The number of grapheme clusters (user-perceived characters) in text.
int clusterCount(const QString &text);
// The index of the word holding text position `position` (or the last word
// before it); -1 before the first word.
int wordAt(const std::vector<BalloonWord> &words, int position);

// The spoken text wrapped greedily at charsPerLine grapheme clusters: every
// line of the whole text, and the line of each word. A word longer than a
// line is broken where a line may break inside it (a script written without
// spaces, such as Thai), its pieces joined without a space; a piece with no
// such place gets a line of its own.
struct BalloonLayout {
    // A word, or the part of one, on one line.
    struct Piece {
        int begin { 0 };
        int length { 0 };
        bool joinsPrevious { false }; // the rest of the word before it
        int word { 0 };
        int line { 0 };
    };
    QStringList lines;
    bool rightToLeft { false }; // the text reads from right to left
    std::vector<int> lineOfWord; // the line of the word's last piece
    std::vector<Piece> pieces;
    std::vector<int> firstPieceOfLine;

    static BalloonLayout wrap(const QString &text, const std::vector<BalloonWord> &words, int charsPerLine);
    // The lines in view once words 0..shown-1 have been spoken: the line of
    // the last shown word (up to that word) and the lines before it, at most
    // `lines` in all, so that a text longer than the balloon scrolls up a
    // line at a time.
    QStringList view(const QString &text, const std::vector<BalloonWord> &words, int shown, int lines) const;
};

// The same in one call, for a text spoken once.
QStringList balloonView(
    const QString &text, const std::vector<BalloonWord> &words, int shown, int lines, int charsPerLine);

// The balloon's tool window: a rounded box with a tail pointing at the
// character, shaped so that only the balloon covers the desktop.
class BalloonWindow final : public QWidget {
    Q_OBJECT

public:
    BalloonWindow();
    void setLook(const BalloonLook &look) { look_ = look; }
    // Sizes the balloon once for a whole text: `maxLines` rows of
    // `charsPerLine` characters, or, sized to the text, as wide as its widest
    // line and as tall as its lines (at most maxLines). The size holds while
    // the words of that text arrive.
    // Lines are laid out with Qt's text layout (shaping, marks, bidi); a
    // right-to-left text is aligned right, its lines read from the right.
    void setText(const QStringList &allLines, int maxLines, int charsPerLine, bool sizeToText,
        bool rightToLeft = false);
    // Shows these lines (the ones in view) beside the character's window
    // rectangle on screen.
    void showLines(const QStringList &lines, const QRect &character);
    // Draws lines as the window draws those in view (tests and tools).
    void paintText(QPainter &painter, const QStringList &lines) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPainterPath shape() const;
    BalloonLook look_;
    QStringList lines_;
    QSize textSize_;
    int lineHeight_ { 0 };
    bool rightToLeft_ { false };
    bool tailDown_ { true };
    int tailX_ { 0 };
};

} // namespace parlova
