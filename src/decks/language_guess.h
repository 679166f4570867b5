#pragma once
// Guessing the language of a section from its text, for banks built or
// imported without a --language.
//
// Two steps, both cheap and linear in the text:
// 1. Script: letters are counted by writing system. A clear majority of
//    Cyrillic, Greek, Arabic, Hebrew, Hangul, kana, Han, Thai, Devanagari,
//    Georgian or Armenian letters decides ("ru", "el", "ar", "he", "ko",
//    "ja", "zh", "th", "hi", "ka", "hy"); letters only one language of a
//    script uses refine it (Ukrainian і ї є ґ, Belarusian ў, Serbian ђ ћ џ,
//    Bulgarian with ъ but no ы э ё; kana among Han is Japanese).
// 2. Latin text: each word is looked up in short lists of the most common
//    words of English, German, French, Spanish, Italian, Portuguese, Dutch,
//    Swedish, Polish, Czech, Turkish, Vietnamese and a few more, and letters
//    a language alone uses (ß, ñ, ã, ł, ř, ő, ğ, ơ ...) count extra. The
//    language with the most hits wins; with no evidence at all, English (or
//    what the caller asks for).

#include <QString>
#include <QStringList>

namespace parlova::decks {

// The language tag for a body of text (`otherwise` when nothing points
// anywhere: no letters, or Latin words none of the lists know).
QString guessLanguage(const QStringList &texts, const QString &otherwise = QStringLiteral("en"));

} // namespace parlova::decks
