/*
 * Turns an HTML field into plain text and splits cloze fields into cards. Converter makes one pass
 * over the field: it drops tags, comments, scripts, styles and [sound:...] references (counting
 * media as it goes), decodes entities, turns br and block tags into line breaks, and copies LaTeX
 * and MathJax spans as written. tidy then trims the lines and collapses runs of blank lines.
 * parseCloze builds a tree of {{cN::...}} nodes, dropping hints. render hides one number as
 * "[...]" and gathers the hidden text as the answer.
 */
#include "decks/field_text.h"

#include "decks/import_limits.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace parlova::decks {

namespace {

// Returns 0 for an unknown name, and entity() then keeps the '&' as literal text. nbsp maps to a
// plain space, which entity() turns into a pending space.
char32_t namedEntity(QStringView name)
{
    static const QHash<QString, char32_t> entities {
        { QStringLiteral("amp"), U'&' }, { QStringLiteral("lt"), U'<' }, { QStringLiteral("gt"), U'>' },
        { QStringLiteral("quot"), U'"' }, { QStringLiteral("apos"), U'\'' }, { QStringLiteral("nbsp"), U' ' },
        { QStringLiteral("ndash"), U'\u2013' }, { QStringLiteral("mdash"), U'\u2014' },
        { QStringLiteral("hellip"), U'\u2026' }, { QStringLiteral("laquo"), U'\u00AB' },
        { QStringLiteral("raquo"), U'\u00BB' }, { QStringLiteral("lsquo"), U'\u2018' },
        { QStringLiteral("rsquo"), U'\u2019' }, { QStringLiteral("ldquo"), U'\u201C' },
        { QStringLiteral("rdquo"), U'\u201D' }, { QStringLiteral("bdquo"), U'\u201E' },
        { QStringLiteral("bull"), U'\u2022' }, { QStringLiteral("middot"), U'\u00B7' },
        { QStringLiteral("copy"), U'\u00A9' }, { QStringLiteral("reg"), U'\u00AE' },
        { QStringLiteral("trade"), U'\u2122' }, { QStringLiteral("deg"), U'\u00B0' },
        { QStringLiteral("plusmn"), U'\u00B1' }, { QStringLiteral("times"), U'\u00D7' },
        { QStringLiteral("divide"), U'\u00F7' }, { QStringLiteral("minus"), U'\u2212' },
        { QStringLiteral("euro"), U'\u20AC' }, { QStringLiteral("pound"), U'\u00A3' },
        { QStringLiteral("yen"), U'\u00A5' }, { QStringLiteral("cent"), U'\u00A2' },
        { QStringLiteral("sect"), U'\u00A7' }, { QStringLiteral("para"), U'\u00B6' },
        { QStringLiteral("larr"), U'\u2190' }, { QStringLiteral("rarr"), U'\u2192' },
        { QStringLiteral("uarr"), U'\u2191' }, { QStringLiteral("darr"), U'\u2193' },
        { QStringLiteral("harr"), U'\u2194' }, { QStringLiteral("le"), U'\u2264' },
        { QStringLiteral("ge"), U'\u2265' }, { QStringLiteral("ne"), U'\u2260' },
        { QStringLiteral("asymp"), U'\u2248' }, { QStringLiteral("infin"), U'\u221E' },
        { QStringLiteral("auml"), U'\u00E4' }, { QStringLiteral("ouml"), U'\u00F6' },
        { QStringLiteral("uuml"), U'\u00FC' }, { QStringLiteral("Auml"), U'\u00C4' },
        { QStringLiteral("Ouml"), U'\u00D6' }, { QStringLiteral("Uuml"), U'\u00DC' },
        { QStringLiteral("szlig"), U'\u00DF' }, { QStringLiteral("eacute"), U'\u00E9' },
        { QStringLiteral("egrave"), U'\u00E8' }, { QStringLiteral("agrave"), U'\u00E0' },
        { QStringLiteral("ccedil"), U'\u00E7' }, { QStringLiteral("ntilde"), U'\u00F1' },
        { QStringLiteral("iexcl"), U'\u00A1' }, { QStringLiteral("iquest"), U'\u00BF' },
    };
    return entities.value(name.toString(), 0);
}

// Only these ASCII characters collapse. Any other space character in the input is copied as
// ordinary text.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The math markers kept as written, each with its end.
struct MathMarker {
    QStringView open;
    QStringView close;
};
constexpr MathMarker kMath[] = {
    { u"[latex]", u"[/latex]" },
    { u"[$$]", u"[/$$]" },
    { u"[$]", u"[/$]" },
    { u"\\(", u"\\)" },
    { u"\\[", u"\\]" },
};

class Converter {
public:
    // Keeps only a reference to `html`, so the string must outlive the Converter. htmlToPlainText
    // uses both within one expression.
    explicit Converter(const QString &html)
        : in_(html)
    {
        out_.reserve(html.size());
    }

    // The checks run in a fixed order: tag, entity, sound reference, math, whitespace, and
    // otherwise plain text. A "[sound:" with no closing ']' stays as text.
    FieldText run()
    {
        const qsizetype n = in_.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = in_[i];
            if (c == u'<') {
                i = tag(i);
            } else if (c == u'&') {
                i = entity(i);
            } else if (c == u'[' && in_.mid(i, 7) == QLatin1String("[sound:")) {
                const qsizetype end = find(u"]", i + 7);
                if (end < 0) {
                    text(c);
                    ++i;
                } else {
                    ++media_;
                    i = end + 1;
                }
            } else if (const qsizetype after = math(i); after > i) {
                i = after;
            } else if (isSpace(c)) {
                pendingSpace_ = true;
                ++i;
            } else {
                text(c);
                ++i;
            }
        }
        return { tidy(), media_ };
    }

private:
    // Where `what` next occurs from `from`, or -1. A search that failed once
    // fails for every later start, so it is remembered: the whole
    // conversion stays linear however many unclosed markers the field has.
    qsizetype find(QStringView what, qsizetype from)
    {
        // For example, a search for ">" from 5 finds 40. A later search from 12 reuses 40, and one
        // from 41 searches again. A failed search from 5 answers every later start from 5 onwards.
        const auto known = found_.find(what.toString());
        if (known != found_.end()) {
            const auto [searchedFrom, result] = known->second;
            if (from >= searchedFrom && (result < 0 || result >= from))
                return result;
        }
        const qsizetype at = in_.indexOf(what, from);
        found_[what.toString()] = { from, at };
        return at;
    }

    void text(QChar c)
    {
        // A pending space is written only between words on a line: never at the start of the
        // output, after a newline or after a space. So "a \n\t <b>b</b>" gives "a b".
        if (pendingSpace_ && !out_.isEmpty() && !out_.endsWith(u'\n') && !out_.endsWith(u' '))
            out_ += u' ';
        pendingSpace_ = false;
        out_ += c;
    }

    void text(char32_t c)
    {
        if (c < 0x10000) {
            text(QChar(char16_t(c)));
        } else {
            // A code point above U+FFFF becomes a surrogate pair. The pending-space check runs
            // once, on the high half.
            text(QChar(QChar::highSurrogate(c)));
            out_ += QChar(QChar::lowSurrogate(c));
        }
    }

    // br always adds a newline, so several in a row leave blank lines that tidy later cuts to one.
    // Block tags add a newline only when not already at the start of a line. Both cancel a pending
    // space.
    void lineBreak(bool always)
    {
        pendingSpace_ = false;
        if (always || (!out_.isEmpty() && !out_.endsWith(u'\n')))
            out_ += u'\n';
    }

    qsizetype entity(qsizetype i)
    {
        const qsizetype n = in_.size();
        qsizetype j = i + 1;
        constexpr int kLongest = 10;
        // Scans at most ten letters, digits and '#' after the '&', looking for the ';'.
        while (j < n && j - i <= kLongest && in_[j] != u';' && (in_[j].isLetterOrNumber() || in_[j] == u'#'))
            ++j;
        if (j < n && in_[j] == u';' && j > i + 1) {
            const QStringView name = QStringView(in_).mid(i + 1, j - i - 1);
            char32_t code = 0;
            if (name.startsWith(u'#')) {
                bool ok = false;
                const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
                const uint v = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
                // For example, "&#x41;" is read as hex 41 and gives 'A'. Zero, values above
                // U+10FFFF and surrogates become U+FFFD.
                code = ok && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) ? char32_t(v) : U'\uFFFD';
            } else {
                code = namedEntity(name);
            }
            // A decoded space, from nbsp or "&#32;", collapses with the whitespace around it
            // instead of being kept literally.
            if (code == U' ') {
                pendingSpace_ = true;
                return j + 1;
            }
            if (code != 0) {
                text(code);
                return j + 1;
            }
        }
        // A failed or unknown entity such as "&foo;" keeps its '&' and scanning resumes right
        // after it, so the rest of the entity stays as text.
        text(in_[i]);
        return i + 1;
    }

    qsizetype tag(qsizetype i)
    {
        const qsizetype n = in_.size();
        // A '<' that does not open a tag or a comment is text ("a < b").
        const bool opens = i + 1 < n && (in_[i + 1].isLetter() || in_[i + 1] == u'/' || in_[i + 1] == u'!');
        const qsizetype end = opens ? find(u">", i + 1) : -1;
        if (end < 0) {
            text(in_[i]);
            return i + 1;
        }
        // An unclosed comment swallows the rest of the field.
        if (in_.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype close = find(u"-->", i + 4);
            return close < 0 ? n : close + 3;
        }
        qsizetype k = i + 1;
        const bool closing = in_[k] == u'/';
        if (closing)
            ++k;
        qsizetype nameEnd = k;
        while (nameEnd < end && in_[nameEnd].isLetterOrNumber())
            ++nameEnd;
        const QString name = in_.mid(k, nameEnd - k).toLower();
        static const QStringList blocks { QStringLiteral("div"), QStringLiteral("p"), QStringLiteral("li"),
            QStringLiteral("tr"), QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table"),
            QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
            QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("blockquote"), QStringLiteral("pre") };
        // Any other tag, such as b or span, vanishes without a space, so "<b>a</b>b" gives "ab".
        if (name == QLatin1String("br")) {
            lineBreak(true);
        } else if (blocks.contains(name)) {
            lineBreak(false);
        } else if (!closing
            && (name == QLatin1String("img") || name == QLatin1String("audio")
                || name == QLatin1String("video"))) {
            ++media_;
        } else if (!closing && (name == QLatin1String("script") || name == QLatin1String("style"))) {
            // An unclosed script or style drops everything after it.
            const qsizetype close = find(name == QLatin1String("script") ? u"</script" : u"</style", end);
            const qsizetype closeEnd = close < 0 ? -1 : find(u">", close);
            return closeEnd < 0 ? n : closeEnd + 1;
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            // Table cells are separated by a space, while rows (tr) get line breaks.
            pendingSpace_ = true;
        }
        // Whatever lies between the tag name and its '>' is skipped.
        return end + 1;
    }

    // Whether the '<' at i inside math ending at `close` opens an HTML tag:
    // an element editors put there (a line break, a table pasted into a
    // formula), closed before the math ends. Anything else ("x<y") is the
    // formula's own text.
    bool isHtmlTagInMath(qsizetype i, qsizetype close)
    {
        static const QStringList elements { QStringLiteral("br"), QStringLiteral("div"), QStringLiteral("p"),
            QStringLiteral("span"), QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("em"),
            QStringLiteral("strong"), QStringLiteral("font"), QStringLiteral("sub"), QStringLiteral("sup"),
            QStringLiteral("table"), QStringLiteral("tbody"), QStringLiteral("thead"), QStringLiteral("tfoot"),
            QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("ul"), QStringLiteral("ol"),
            QStringLiteral("li"), QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("code"),
            QStringLiteral("hr"), QStringLiteral("a"), QStringLiteral("img"), QStringLiteral("small") };
        qsizetype k = i + 1;
        if (k < close && in_[k] == u'/')
            ++k;
        qsizetype nameEnd = k;
        while (nameEnd < close && in_[nameEnd].isLetterOrNumber())
            ++nameEnd;
        // For example, in "\(x<y\)" the name "y" runs right up to the closing marker, so this
        // returns false and '<' stays part of the formula. "\(a<br>b\)" is a tag.
        if (nameEnd == k || nameEnd >= close)
            return false;
        const QChar after = in_[nameEnd];
        if (after != u'>' && after != u'/' && !isSpace(after))
            return false;
        const qsizetype gt = find(u">", nameEnd);
        return gt >= 0 && gt < close && elements.contains(in_.mid(k, nameEnd - k).toLower());
    }

    // LaTeX or MathJax at i: copied as written up to and including its end
    // marker, with entities decoded and HTML tags turned into text as
    // everywhere else. Returns i when none starts here.
    qsizetype math(qsizetype i)
    {
        const QChar c = in_[i];
        if (c != u'[' && c != u'\\')
            return i;
        for (const MathMarker &m : kMath) {
            if (!QStringView(in_).mid(i).startsWith(m.open))
                continue;
            const qsizetype close = find(m.close, i + m.open.size());
            if (close < 0)
                return i;
            const qsizetype end = close + m.close.size();
            for (qsizetype k = i; k < end;) {
                if (in_[k] == u'&') {
                    k = entity(k);
                } else if (in_[k] == u'<' && isHtmlTagInMath(k, close)) {
                    k = tag(k);
                } else {
                    // Inside math every character goes through text(), so spaces and newlines are
                    // kept as written rather than collapsed.
                    text(in_[k]);
                    ++k;
                }
            }
            return end;
        }
        return i;
    }

    // Trims each line, drops blank lines at the start and at the end, and keeps at most one blank
    // line in a row. "\n\na\n\n\nb\n" gives "a\n\nb".
    QString tidy() const
    {
        QStringList lines = out_.split(u'\n');
        QStringList kept;
        for (QString &line : lines) {
            line = line.trimmed();
            if (line.isEmpty() && (kept.isEmpty() || kept.back().isEmpty()))
                continue;
            kept << line;
        }
        while (!kept.isEmpty() && kept.back().isEmpty())
            kept.removeLast();
        return kept.join(u'\n');
    }

    const QString &in_;
    QString out_;
    bool pendingSpace_ { false };
    int media_ { 0 };
    // For find(): per marker, where the last search started and what it found (-1: nothing).
    std::map<QString, std::pair<qsizetype, qsizetype>> found_;
};

// ---- cloze ----

struct ClozeNode {
    int number { 0 }; // 0: plain text
    QString text; // for plain text
    std::vector<ClozeNode> children;
    bool inHint { false };
};

// A "{{c" followed by one to five digits and "::" opens a cloze, unless the depth limit is
// reached, in which case it stays text. "}}" closes only when a cloze is open, so at top level it
// is kept. Clozes still open at the end keep what they gathered. For example,
// "{{c1::Paris::capital}}" yields a c1 node holding "Paris".
ClozeNode parseCloze(const QString &text)
{
    ClozeNode root;
    std::vector<ClozeNode *> stack { &root };
    const qsizetype n = text.size();
    const auto appendText = [&](QStringView piece) {
        ClozeNode *top = stack.back();
        if (top->inHint)
            return; // hints are not shown
        // Adjacent characters merge into one plain child, and a new one is started after each
        // cloze node.
        if (top->children.empty() || top->children.back().number != 0)
            top->children.push_back({});
        top->children.back().text += piece;
    };
    qsizetype i = 0;
    while (i < n) {
        if (text[i] == u'{' && QStringView(text).mid(i).startsWith(u"{{c")) {
            qsizetype k = i + 3;
            while (k < n && k - i < 8 && text[k].isDigit())
                ++k;
            if (k > i + 3 && QStringView(text).mid(k).startsWith(u"::")
                && int(stack.size()) <= limits::kMaxClozeDepth) {
                ClozeNode node;
                node.number = text.mid(i + 3, k - i - 3).toInt();
                ClozeNode *top = stack.back();
                top->children.push_back(std::move(node));
                // A parent's children are never appended to while a child of it is on the stack,
                // so this pointer into its vector stays valid.
                stack.push_back(&top->children.back());
                i = k + 2;
                continue;
            }
        }
        if (stack.size() > 1 && text[i] == u'}' && QStringView(text).mid(i).startsWith(u"}}")) {
            stack.pop_back();
            i += 2;
            continue;
        }
        // Only the first "::" inside a cloze starts its hint. The opener's own "::" was consumed
        // above.
        if (stack.size() > 1 && !stack.back()->inHint && text[i] == u':'
            && QStringView(text).mid(i).startsWith(u"::")) {
            stack.back()->inHint = true;
            i += 2;
            continue;
        }
        appendText(QStringView(text).mid(i, 1));
        ++i;
    }
    return root;
}

// Collects the numbers in pre-order, nested clozes included, with repeats.
void numbers(const ClozeNode &node, std::vector<int> &out)
{
    if (node.number > 0)
        out.push_back(node.number);
    for (const ClozeNode &c : node.children)
        numbers(c, out);
}

// For example, "{{c1::Paris}} is in {{c2::France}}" with hide 1 gives "[...] is in France" and
// fills ["Paris"]. A hidden node's text is rendered with hide 0, so clozes nested inside it show
// in the answer.
QString render(const ClozeNode &node, int hide, QStringList *fills)
{
    QString out;
    for (const ClozeNode &c : node.children) {
        if (c.number == 0) {
            out += c.text;
        } else if (c.number == hide) {
            out += QStringLiteral("[...]");
            if (fills)
                fills->append(render(c, 0, nullptr));
        } else {
            out += render(c, hide, fills);
        }
    }
    return out;
}

} // namespace

FieldText htmlToPlainText(const QString &html)
{
    return Converter(html).run();
}

// For example, "{{c2::a}} {{c1::b}} {{c2::c}}" gives [1, 2].
std::vector<int> clozeNumbers(const QString &text)
{
    std::vector<int> found;
    numbers(parseCloze(text), found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Makes one card per distinct number, in ascending order. For example, "{{c1::a}} and {{c1::b}}"
// gives the question "[...] and [...]" with the answer "a; b".
std::vector<ClozeCard> clozeCards(const QString &text)
{
    const ClozeNode root = parseCloze(text);
    std::vector<int> found;
    numbers(root, found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<ClozeCard> cards;
    for (const int number : found) {
        QStringList fills;
        ClozeCard card;
        card.number = number;
        card.question = render(root, number, &fills);
        card.answer = fills.join(QStringLiteral("; "));
        cards.push_back(std::move(card));
    }
    return cards;
}

} // namespace parlova::decks
