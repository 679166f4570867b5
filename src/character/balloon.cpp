/*
 * Lays out and draws the character's speech balloon. Text is cut into words at blank grapheme
 * clusters, and BalloonLayout::wrap fills lines by cluster count, splitting a word too long for a
 * line only at line-break opportunities. view() then keeps the last few lines up to the last word
 * shown so far. BalloonWindow::setText must run before showLines, because it sets textSize_ and
 * lineHeight_, which sizing, the mask and painting all use. showLines places the window above or
 * below the character and rebuilds its mask only when the shape changes. BalloonLook and
 * BalloonStyle turn the character file's balloon record and style word into colours, a font and
 * flags.
 */
#include "character/balloon.h"

#include "character/acs/acs_file.h"
#include "platform/fonts.h"

#include <QBitmap>
#include <QGlyphRun>
#include <QHash>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <set>

namespace parlova {

namespace {
// Pixel sizes shared by sizing, the mask and painting: padding around the text, the tail's height
// and base width, and the corner radius.
constexpr int kPadding = 8;
constexpr int kTail = 14;
constexpr int kRadius = 9;

QColor fromColorRef(std::uint32_t c)
{
    // The low byte is red, the next green, the next blue, and the top byte is ignored: 0x00FF8040
    // gives red 0x40, green 0x80 and blue 0xFF.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Where the grapheme clusters of text begin, and its end: 0 ... text.size().
std::vector<int> clusterBounds(QStringView text)
{
    // Starting at 0 makes an empty text give {0}, which is zero clusters once callers subtract
    // one.
    std::vector<int> bounds { 0 };
    if (text.isEmpty())
        return bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.push_back(int(at));
    // Makes the text's end the last entry, so cluster i always spans bounds[i] to bounds[i+1].
    if (bounds.back() != int(text.size()))
        bounds.push_back(int(text.size()));
    return bounds;
}

// Whether Qt draws combining marks of this font on their letters. Qt 6.4
// with the system's HarfBuzz (Debian 12) puts the marks of some fonts about
// an em above their letter, out of the balloon (seen with DejaVu Sans, whose
// marks HarfBuzz alone places right, a few units off their letter): the
// glyph positions of a vowel with an acute accent tell.
bool placesMarksOnLetters(const QFont &font)
{
    // Results are cached by font key for the rest of the program, so each font is measured once.
    static QHash<QString, bool> known;
    const QString key = font.key();
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    QTextLayout layout(QStringLiteral("\u043E\u0301a\u0301"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // Half a line height is the allowance: a mark lifted about an em above its letter exceeds it,
    // while ordinary glyph offsets stay within it.
    const qreal tolerance = QFontMetricsF(font).height() / 2;
    // A layout that yields no line counts as not placing marks, so the balloon falls back to the
    // default family.
    bool onLetters = line.isValid();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<QPointF> positions = run.positions();
        for (const QPointF &at : positions)
            onLetters = onLetters && std::abs(at.y() - positions.first().y()) <= tolerance;
    }
    known.insert(key, onLetters);
    return onLetters;
}

// A cluster of blanks only; a blank carrying a mark is drawn, so it is not.
bool isBlank(QStringView cluster)
{
    // Any non-space code point, a combining mark included, makes the cluster part of a word; an
    // empty cluster counts as blank.
    for (const char32_t c : cluster.toUcs4())
        if (!QChar::isSpace(c))
            return false;
    return true;
}
} // namespace

BalloonStyle BalloonStyle::fromWord(std::uint32_t word)
{
    BalloonStyle s;
    s.on = word & 0x1;
    s.sizeToText = word & 0x2;
    s.autoHide = word & 0x4;
    s.autoPace = word & 0x8;
    s.charsPerLine = int((word >> 16) & 0xFF);
    s.lines = int((word >> 24) & 0xFF);
    return s;
}

BalloonLook BalloonLook::from(const acs::BalloonInfo *info)
{
    BalloonLook look;
    // The classic balloon's font, through the same stand-ins as the windows'
    // "MS Sans Serif".
    look.font.setFamilies(familiesFor(QStringLiteral("MS Sans Serif")));
    look.font.setStyleHint(QFont::SansSerif);
    look.font.setPixelSize(13);
    // Without a balloon record, only the font is set and the colours and sizes stay at their
    // defaults.
    if (!info)
        return look;
    look.text = fromColorRef(info->textColor);
    look.fill = fromColorRef(info->fillColor);
    look.border = fromColorRef(info->borderColor);
    if (info->lines > 0)
        look.lines = info->lines;
    if (info->charsPerLine > 0)
        look.charsPerLine = info->charsPerLine;
    if (!info->fontName.empty()) {
        // "MS Sans Serif" and friends are not on this desktop; the font
        // database finds the nearest family.
        look.font.setFamilies(familiesFor(QString::fromStdString(info->fontName)));
    }
    // The height may be stored negative; its magnitude is used only within 6 to 72 pixels,
    // otherwise the 13-pixel default stays.
    const int height = std::abs(info->fontHeight);
    if (height >= 6 && height <= 72)
        look.font.setPixelSize(height);
    look.font.setWeight(info->fontWeight >= 600 ? QFont::Bold : QFont::Normal);
    look.font.setItalic(info->italic);
    // A family that lifts marks off their letters is swapped for the default family, keeping size,
    // weight and slant.
    if (!placesMarksOnLetters(look.font))
        look.font.setFamilies(familiesFor(QStringLiteral("MS Sans Serif")));
    return look;
}

std::vector<BalloonWord> splitWords(const QString &text)
{
    std::vector<BalloonWord> words;
    const std::vector<int> bounds = clusterBounds(text);
    const std::size_t clusters = bounds.size() - 1;
    const auto blank = [&](std::size_t i) {
        return isBlank(QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]));
    };
    // Each pass skips blank clusters and then takes the following run of non-blank ones as a word,
    // in UTF-16 offsets: "  hi yo" gives {2,2} and {5,2}.
    for (std::size_t i = 0; i < clusters;) {
        while (i < clusters && blank(i))
            ++i;
        std::size_t j = i;
        while (j < clusters && !blank(j))
            ++j;
        if (j > i)
            words.push_back({ bounds[i], bounds[j] - bounds[i] });
        i = j;
    }
    return words;
}

int clusterCount(const QString &text)
{
    return int(clusterBounds(text).size()) - 1;
}

int wordAt(const std::vector<BalloonWord> &words, int position)
{
    // Returns the last word that begins at or before position, or -1 before the first word. A
    // position in the gap between words gives the word before it, and the scan relies on words
    // being in ascending order, as splitWords makes them.
    int found = -1;
    for (int w = 0; w < int(words.size()); ++w) {
        if (words[std::size_t(w)].begin <= position)
            found = w;
        else
            break;
    }
    return found;
}

BalloonLayout BalloonLayout::wrap(
    const QString &text, const std::vector<BalloonWord> &words, int charsPerLine)
{
    // Values below 1 become 1, so every piece holds at least one cluster and the splitting loop
    // always advances.
    charsPerLine = std::max(charsPerLine, 1);
    BalloonLayout layout;
    layout.rightToLeft = text.isRightToLeft();
    layout.lineOfWord.resize(words.size());
    // Where a line may break inside a word (between the syllables of a
    // script written without spaces); found only for words too long for a line.
    std::set<int> breaks;
    bool breaksFound = false;
    int used = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const BalloonWord &word = words[w];
        const std::vector<int> bounds = clusterBounds(QStringView(text).mid(word.begin, word.length));
        const int clusters = int(bounds.size()) - 1;
        // The word's pieces, [from, to) in clusters: the whole word when it
        // fits a line; else as much as fits up to a break, and a piece with
        // no break in it a line of its own.
        std::vector<std::pair<int, int>> pieces;
        if (clusters <= charsPerLine) {
            pieces.emplace_back(0, clusters);
        } else {
            if (!breaksFound) {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
                for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
                    breaks.insert(int(at));
                breaksFound = true;
            }
            int from = 0;
            while (from < clusters) {
                int to = -1;
                // Takes the furthest cut within charsPerLine clusters that is either the word's
                // end or a break opportunity; breaks hold offsets in the whole text, hence
                // word.begin is added.
                for (int c = from + 1; c <= clusters && c - from <= charsPerLine; ++c)
                    if (c == clusters || breaks.count(word.begin + bounds[std::size_t(c)]))
                        to = c;
                // When no cut fits, the piece runs on to the next break or to the word's end: a
                // 25-cluster word with no breaks and 10 per line stays one piece of 25.
                if (to < 0) {
                    to = from + 1;
                    while (to < clusters && !breaks.count(word.begin + bounds[std::size_t(to)]))
                        ++to;
                }
                pieces.emplace_back(from, to);
                from = to;
            }
        }
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const auto [from, to] = pieces[p];
            const int len = to - from;
            const bool joins = p > 0;
            const QString piece = text.mid(word.begin + bounds[std::size_t(from)],
                bounds[std::size_t(to)] - bounds[std::size_t(from)]);
            // Pieces after a word's first are joined without a space, so they cost no gap.
            const int gap = joins ? 0 : 1;
            // With 10 per line, 7 used and a 4-cluster word, 7+1+4 is 12, so the word starts a new
            // line.
            if (layout.lines.isEmpty() || (used > 0 && used + gap + len > charsPerLine)) {
                layout.lines.append(piece);
                layout.firstPieceOfLine.push_back(int(layout.pieces.size()));
                used = len;
            } else {
                layout.lines.last() += (joins ? QString() : QStringLiteral(" ")) + piece;
                used += gap + len;
            }
            layout.pieces.push_back({ word.begin + bounds[std::size_t(from)],
                bounds[std::size_t(to)] - bounds[std::size_t(from)], joins, int(w),
                int(layout.lines.size()) - 1 });
        }
        // A split word is recorded on the line of its last piece, which is the line view() ends on
        // when that word is the last shown.
        layout.lineOfWord[w] = int(layout.lines.size()) - 1;
    }
    return layout;
}

QStringList BalloonLayout::view(
    const QString &text, const std::vector<BalloonWord> &words, int shown, int lines) const
{
    // shown counts the revealed words; it is capped by the sizes of both lists so that neither is
    // indexed past its end.
    shown = std::min({ shown, int(lineOfWord.size()), int(words.size()) });
    if (shown <= 0)
        return {};
    const int last = lineOfWord[std::size_t(shown - 1)];
    const int first = std::max(0, last - std::max(lines, 1) + 1);
    QStringList out = this->lines.mid(first, last - first);
    QString partial;
    // The last line is rebuilt from its pieces up to the first unrevealed word, with the same
    // spacing rule as wrap, so a partly shown line grows word by word.
    for (std::size_t p = std::size_t(firstPieceOfLine[std::size_t(last)]);
         p < pieces.size() && pieces[p].line == last && pieces[p].word < shown; ++p) {
        if (!partial.isEmpty() && !pieces[p].joinsPrevious)
            partial += QLatin1Char(' ');
        partial += text.mid(pieces[p].begin, pieces[p].length);
    }
    out.append(partial);
    return out;
}

QStringList balloonView(
    const QString &text, const std::vector<BalloonWord> &words, int shown, int lines, int charsPerLine)
{
    // Wrapping the whole text each time means a word's line never changes as more words are
    // revealed.
    return BalloonLayout::wrap(text, words, charsPerLine).view(text, words, shown, lines);
}

BalloonWindow::BalloonWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void BalloonWindow::setText(
    const QStringList &allLines, int maxLines, int charsPerLine, bool sizeToText, bool rightToLeft)
{
    const QFontMetrics fm(look_.font);
    rightToLeft_ = rightToLeft;
    // The width starts at six average characters, or at charsPerLine of them, and only grows to
    // fit the widest laid-out line.
    int textWidth = sizeToText ? fm.averageCharWidth() * 6 : fm.averageCharWidth() * charsPerLine;
    // The lines as they will be drawn: a script, an emoji or a mark may come
    // from a fallback font taller than the balloon's own.
    lineHeight_ = fm.lineSpacing();
    for (const QString &l : allLines) {
        QTextLayout layout(l, look_.font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid())
            continue;
        textWidth = std::max(textWidth, int(std::ceil(line.naturalTextWidth())));
        lineHeight_ = std::max(lineHeight_, int(std::ceil(line.height())));
    }
    // A balloon sized to text has as many rows as lines given, kept within 1 and maxLines;
    // otherwise it always has maxLines rows.
    const int rows = sizeToText ? std::clamp<int>(int(allLines.size()), 1, std::max(1, maxLines)) : maxLines;
    textSize_ = QSize(textWidth, rows * lineHeight_);
}

void BalloonWindow::showLines(const QStringList &lines, const QRect &character)
{
    lines_ = lines;
    const int w = textSize_.width() + 2 * kPadding;
    const int h = textSize_.height() + 2 * kPadding + kTail;

    // Above the character, centred on it, unless that leaves the screen.
    QRect screen(0, 0, 1 << 15, 1 << 15);
    if (QScreen *s = QGuiApplication::screenAt(character.center()))
        screen = s->availableGeometry();
    else if (QGuiApplication::primaryScreen())
        screen = QGuiApplication::primaryScreen()->availableGeometry();
    int x = character.center().x() - w / 2;
    // A balloon wider than the screen is pinned to the screen's left edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - w));
    int y = character.top() - h;
    const bool wasTailDown = tailDown_;
    const int wasTailX = tailX_;
    // The tail points down when the balloon fits above the character; otherwise the balloon goes
    // below it, with the tail pointing up.
    tailDown_ = y >= screen.top();
    if (!tailDown_)
        y = character.bottom() + 1;
    // The tail follows the character's centre, but is kept kRadius + kTail from each side so its
    // base stays on the straight edge.
    tailX_ = std::clamp(
        character.center().x() - x, kRadius + kTail, std::max(kRadius + kTail, w - kRadius - kTail));

    // The mask is rebuilt only when the size or the tail changed, or when there is no mask yet;
    // otherwise only the text is repainted.
    const bool reshape
        = size() != QSize(w, h) || wasTailDown != tailDown_ || wasTailX != tailX_ || mask().isEmpty();
    setGeometry(x, y, w, h);
    if (!reshape) {
        if (!isVisible())
            show();
        update();
        return;
    }
    // Pixels painted color1 are kept; outside the balloon's shape the window is not shown.
    QBitmap mask(size());
    mask.fill(Qt::color0);
    {
        QPainter p(&mask);
        p.setPen(Qt::color1);
        p.setBrush(Qt::color1);
        p.drawPath(shape());
    }
    setMask(mask);
    if (!isVisible())
        show();
    update();
}

QPainterPath BalloonWindow::shape() const
{
    // h is the body's height without the tail; the body sits at the top with the tail below it, or
    // kTail lower with the tail above it.
    const int h = height() - kTail;
    const int top = tailDown_ ? 0 : kTail;
    QPainterPath path;
    // Half-pixel offsets put the 1-pixel border on pixel centres, so the antialiased outline stays
    // sharp.
    path.addRoundedRect(QRectF(0.5, top + 0.5, width() - 1, h - 1), kRadius, kRadius);
    QPolygonF tail;
    if (tailDown_)
        tail << QPointF(tailX_ - kTail / 2.0, h - 1) << QPointF(tailX_, height() - 1)
             << QPointF(tailX_ + kTail / 2.0, h - 1);
    else
        tail << QPointF(tailX_ - kTail / 2.0, kTail + 1) << QPointF(tailX_, 0)
             << QPointF(tailX_ + kTail / 2.0, kTail + 1);
    QPainterPath tailPath;
    tailPath.addPolygon(tail);
    tailPath.closeSubpath();
    // Uniting body and tail gives one outline, so the border does not cross the tail's base.
    return path.united(tailPath);
}

void BalloonWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(look_.border, 1));
    p.setBrush(look_.fill);
    p.drawPath(shape());
    paintText(p, lines_);
}

void BalloonWindow::paintText(QPainter &painter, const QStringList &lines) const
{
    // Each line through Qt's text layout, as the text boxes are drawn:
    // clusters shaped whole, marks on their letters, bidi runs in order.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment((rightToLeft_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    painter.setPen(look_.text);
    // The text starts below the tail when the tail points up.
    qreal y = (tailDown_ ? 0 : kTail) + kPadding;
    for (const QString &text : lines) {
        QTextLayout layout(text, look_.font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            // Setting the line width to the text width lets right-to-left lines align to the
            // balloon's right edge.
            line.setLineWidth(textSize_.width());
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(kPadding, y));
        // Rows are a fixed lineHeight_ apart, the tallest line setText measured, so they do not
        // shift as more words appear.
        y += lineHeight_;
    }
}

} // namespace parlova
