/*
 * Guesses a language code from texts by the script most of their letters belong to. The texts are
 * joined into one sample and its letters are counted per script. A real share of kana gives
 * Japanese, Cyrillic is narrowed by letters that only some alphabets use, and Latin goes to a vote
 * of frequent words and distinctive letters that can fall back to `otherwise`.
 */
#include "decks/language_guess.h"

#include <QHash>
#include <QSet>

#include <array>
#include <map>

namespace parlova::decks {

namespace {

// Enough text to tell; a large section is sampled from its start.
constexpr qsizetype kSampleChars = 200000;

// Kana joins Hiragana and Katakana; Other takes letters of every unlisted script, and ScriptCount
// sizes the per-script counts.
enum Script { Latin, Cyrillic, Greek, Arabic, Hebrew, Hangul, Kana, Han, Thai, Devanagari, Georgian, Armenian, Other, ScriptCount };

// Maps Qt's script of a code point onto Script; any script not listed here becomes Other.
Script scriptOf(char32_t c)
{
    const QChar::Script s = QChar::script(c);
    switch (s) {
    case QChar::Script_Latin: return Latin;
    case QChar::Script_Cyrillic: return Cyrillic;
    case QChar::Script_Greek: return Greek;
    case QChar::Script_Arabic: return Arabic;
    case QChar::Script_Hebrew: return Hebrew;
    case QChar::Script_Hangul: return Hangul;
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana: return Kana;
    case QChar::Script_Han: return Han;
    case QChar::Script_Thai: return Thai;
    case QChar::Script_Devanagari: return Devanagari;
    case QChar::Script_Georgian: return Georgian;
    case QChar::Script_Armenian: return Armenian;
    default: return Other;
    }
}

struct WordList {
    const char *language;
    const char *words; // space separated, lower case, UTF-8
    const char *letters; // letters this language alone (among these) uses, UTF-8
};

// The most frequent short words of each language, chosen so that few are
// shared between the lists.
constexpr WordList kLatinLanguages[] = {
    { "en", "the and of to is in that it was for you with are this have not be on what which who how do does "
            "from they his her by an at or", "" },
    { "de", "der die das und ist nicht ein eine ich sie es zu mit den dem von auf für sich auch wie was wer "
            "wir ihr sind war hat werden", "ßäöü" },
    { "fr", "le la les et est une des du que qui dans pour pas sur au avec ce il elle sont ne se qu'est "
            "c'est quel quelle vous nous", "çèêëàâîïôœùû" },
    { "es", "el los las del que y es en un una por con para se no lo su al como qué cuál dónde está son "
            "muy pero", "ñ¿¡áéíóú" },
    { "it", "il di che è e la un una per non gli le del della sono con come cosa chi dove anche ma si",
        "àèéìòù" },
    { "pt", "o os as que de do da é em um uma não para com por se mais como qual onde está são você ao "
            "dos das", "ãõçâêô" },
    { "nl", "de het een en van is dat niet ik je op te zijn met voor er maar wat wie hoe dit ook", "ĳ" },
    { "sv", "och att det är som en på av för med till den inte har jag vad vem hur var ett om", "åäö" },
    { "pl", "i w nie się na jest to że z do co jak jak czy ten ta od po są dla", "ąćęłńśźż" },
    { "cs", "a je to v se na že s z do jak co není jsou ale by tak ve", "ěščřžůťďň" },
    { "tr", "ve bir bu da de ne için ile mi mı çok daha var ben sen o ki gibi", "ğışİ" },
    { "vi", "và của là có không những được trong một người các cho này với đã", "ăđơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ" },
    { "hu", "a az és hogy nem is egy van meg de csak mi ez el", "őű" },
    { "ro", "și în de la cu nu este o un pe care ce să mai din", "șțăâî" },
    { "id", "yang dan di ini itu dengan untuk tidak dari dalam akan ada apa siapa", "" },
    { "fi", "ja on ei se että oli hän mitä kuka mikä tai kun ovat", "äö" },
};

struct LatinTables {
    // Each word maps to the indices of the languages that list it, and each letter to those whose
    // `letters` hold it; the more languages share an entry, the weaker its vote.
    QHash<QString, QList<int>> words; // word -> languages
    QHash<char32_t, QList<int>> letters;
};

const LatinTables &latinTables()
{
    static const LatinTables tables = [] {
        LatinTables t;
        for (int i = 0; i < int(std::size(kLatinLanguages)); ++i) {
            for (const QString &w : QString::fromUtf8(kLatinLanguages[i].words).split(u' ', Qt::SkipEmptyParts))
                if (!t.words[w].contains(i))
                    t.words[w].append(i);
            for (const char32_t c : QString::fromUtf8(kLatinLanguages[i].letters).toUcs4())
                t.letters[c].append(i);
        }
        return t;
    }();
    return tables;
}

// Scores every listed language over the whole text: a word found in k lists adds 1/k to each, and
// each occurrence of a letter found in m lists adds 0.5/m. For example "de" is listed by pt, nl,
// tr, hu and ro and gives each 0.2, while each "ä" gives de, sv and fi 0.5/3.
QString guessLatin(const QString &text, const QString &otherwise)
{
    const LatinTables &tables = latinTables();
    std::array<double, std::size(kLatinLanguages)> score {};
    QString word;
    const auto endWord = [&] {
        if (word.isEmpty())
            return;
        const auto found = tables.words.constFind(word);
        if (found != tables.words.constEnd())
            for (const int lang : *found)
                score[std::size_t(lang)] += 1.0 / double(found->size());
        word.clear();
    };
    const QList<uint> ucs4 = text.toUcs4();
    for (const uint u : ucs4) {
        const char32_t c = char32_t(u);
        // Letters, apostrophes and non-spacing marks make up a word, so "c'est" and a word with a
        // combining accent stay whole; any other character ends it.
        if (QChar::isLetter(c) || c == U'\'' || QChar::category(c) == QChar::Mark_NonSpacing) {
            const char32_t lower = QChar::toLower(c);
            word += QString::fromUcs4(&lower, 1);
            const auto letter = tables.letters.constFind(lower);
            if (letter != tables.letters.constEnd())
                for (const int lang : *letter)
                    score[std::size_t(lang)] += 0.5 / double(letter->size());
        } else {
            endWord();
        }
    }
    endWord();
    // Only a strictly higher score replaces the best, so a tie goes to the language listed first;
    // with no score at all `otherwise` is returned.
    std::size_t best = 0;
    for (std::size_t i = 1; i < score.size(); ++i)
        if (score[i] > score[best])
            best = i;
    return score[best] > 0 ? QString::fromLatin1(kLatinLanguages[best].language) : otherwise;
}

// Picks the first alphabet whose own letters occur anywhere in the text, in either case; Bulgarian
// needs ъ without ы, э or ё, and anything else is Russian.
QString refineCyrillic(const QString &text)
{
    const auto has = [&](const char *letters) {
        for (const char32_t c : QString::fromUtf8(letters).toUcs4())
            if (text.contains(QString::fromUcs4(&c, 1), Qt::CaseInsensitive))
                return true;
        return false;
    };
    if (has("іїєґ"))
        return QStringLiteral("uk");
    if (has("ў"))
        return QStringLiteral("be");
    if (has("ђћџљњ"))
        return QStringLiteral("sr");
    if (has("ъ") && !has("ыэё"))
        return QStringLiteral("bg");
    return QStringLiteral("ru");
}

} // namespace

QString guessLanguage(const QStringList &texts, const QString &otherwise)
{
    QString sample;
    for (const QString &t : texts) {
        // Texts are added whole until the sample reaches kSampleChars, so it may pass that by up
        // to one text; the newline after each keeps words of neighbouring texts apart.
        if (sample.size() >= kSampleChars)
            break;
        sample += t;
        sample += QLatin1Char('\n');
    }
    std::array<qsizetype, ScriptCount> letters {};
    for (const uint u : sample.toUcs4())
        if (QChar::isLetter(char32_t(u)))
            ++letters[scriptOf(char32_t(u))];

    // Japanese mixes kana with Han; any real share of kana decides it.
    const qsizetype cjk = letters[Han] + letters[Kana];
    // Kana must be at least a tenth of the Han and kana letters, and those together at least half
    // the Latin ones: 30 kana, 200 Han and 300 Latin give 300 >= 230 and 460 >= 300, so Japanese.
    if (letters[Kana] > 0 && letters[Kana] * 10 >= cjk && cjk * 2 >= letters[Latin])
        return QStringLiteral("ja");
    // Other is left out of the vote, and only a strictly larger count replaces the current best,
    // so ties and a sample with no counted letters fall to Latin.
    Script best = Latin;
    for (int s = 0; s < Other; ++s)
        if (letters[std::size_t(s)] > letters[best])
            best = Script(s);
    switch (best) {
    case Cyrillic: return refineCyrillic(sample);
    case Greek: return QStringLiteral("el");
    case Arabic: return QStringLiteral("ar");
    case Hebrew: return QStringLiteral("he");
    case Hangul: return QStringLiteral("ko");
    case Kana: return QStringLiteral("ja");
    case Han: return QStringLiteral("zh");
    case Thai: return QStringLiteral("th");
    case Devanagari: return QStringLiteral("hi");
    case Georgian: return QStringLiteral("ka");
    case Armenian: return QStringLiteral("hy");
    // Latin, including a sample with no letters, goes to the word vote over the same sample.
    default: return guessLatin(sample, otherwise);
    }
}

} // namespace parlova::decks
