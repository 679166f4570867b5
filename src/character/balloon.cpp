#include "character/balloon.h"

#include "character/acs/acs_file.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

namespace parlova {

namespace {
constexpr int kPadding = 8;
constexpr int kTail = 14;
constexpr int kRadius = 9;

QColor fromColorRef(std::uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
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
    look.font = QFont(QStringLiteral("Sans Serif"));
    look.font.setPixelSize(13);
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
        look.font.setFamily(QString::fromStdString(info->fontName));
    }
    const int height = std::abs(info->fontHeight);
    if (height >= 6 && height <= 72)
        look.font.setPixelSize(height);
    look.font.setWeight(info->fontWeight >= 600 ? QFont::Bold : QFont::Normal);
    look.font.setItalic(info->italic);
    return look;
}

std::vector<BalloonWord> splitWords(const QString &text)
{
    std::vector<BalloonWord> words;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        const int begin = i;
        while (i < n && !text.at(i).isSpace())
            ++i;
        if (i > begin)
            words.push_back({ begin, i - begin });
    }
    return words;
}

int wordAt(const std::vector<BalloonWord> &words, int position)
{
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
    charsPerLine = std::max(charsPerLine, 1);
    BalloonLayout layout;
    layout.lineOfWord.resize(words.size());
    int used = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const int len = words[w].length;
        const QString word = text.mid(words[w].begin, len);
        if (layout.lines.isEmpty() || (used > 0 && used + 1 + len > charsPerLine)) {
            layout.lines.append(word);
            layout.firstWordOfLine.push_back(int(w));
            used = len;
        } else {
            layout.lines.last() += QLatin1Char(' ') + word;
            used += 1 + len;
        }
        layout.lineOfWord[w] = int(layout.lines.size()) - 1;
    }
    return layout;
}

QStringList BalloonLayout::view(
    const QString &text, const std::vector<BalloonWord> &words, int shown, int lines) const
{
    shown = std::min(shown, int(lineOfWord.size()));
    if (shown <= 0)
        return {};
    const int last = lineOfWord[std::size_t(shown - 1)];
    const int first = std::max(0, last - std::max(lines, 1) + 1);
    QStringList out = this->lines.mid(first, last - first);
    QString partial;
    for (int w = firstWordOfLine[std::size_t(last)]; w < shown; ++w) {
        if (!partial.isEmpty())
            partial += QLatin1Char(' ');
        partial += text.mid(words[std::size_t(w)].begin, words[std::size_t(w)].length);
    }
    out.append(partial);
    return out;
}

QStringList balloonView(
    const QString &text, const std::vector<BalloonWord> &words, int shown, int lines, int charsPerLine)
{
    return BalloonLayout::wrap(text, words, charsPerLine).view(text, words, shown, lines);
}

BalloonWindow::BalloonWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void BalloonWindow::setText(const QStringList &allLines, int maxLines, int charsPerLine, bool sizeToText)
{
    const QFontMetrics fm(look_.font);
    int textWidth = sizeToText ? fm.averageCharWidth() * 6 : fm.averageCharWidth() * charsPerLine;
    for (const QString &l : allLines)
        textWidth = std::max(textWidth, fm.horizontalAdvance(l));
    const int rows = sizeToText ? std::clamp<int>(int(allLines.size()), 1, std::max(1, maxLines)) : maxLines;
    textSize_ = QSize(textWidth, rows * fm.lineSpacing());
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
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - w));
    int y = character.top() - h;
    const bool wasTailDown = tailDown_;
    const int wasTailX = tailX_;
    tailDown_ = y >= screen.top();
    if (!tailDown_)
        y = character.bottom() + 1;
    tailX_ = std::clamp(
        character.center().x() - x, kRadius + kTail, std::max(kRadius + kTail, w - kRadius - kTail));

    const bool reshape
        = size() != QSize(w, h) || wasTailDown != tailDown_ || wasTailX != tailX_ || mask().isEmpty();
    setGeometry(x, y, w, h);
    if (!reshape) {
        if (!isVisible())
            show();
        update();
        return;
    }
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
    const int h = height() - kTail;
    const int top = tailDown_ ? 0 : kTail;
    QPainterPath path;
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
    return path.united(tailPath);
}

void BalloonWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(look_.border, 1));
    p.setBrush(look_.fill);
    p.drawPath(shape());
    p.setPen(look_.text);
    p.setFont(look_.font);
    const QFontMetrics fm(look_.font);
    int y = (tailDown_ ? 0 : kTail) + kPadding + fm.ascent();
    for (const QString &line : lines_) {
        p.drawText(kPadding, y, line);
        y += fm.lineSpacing();
    }
}

} // namespace parlova
