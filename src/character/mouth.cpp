#include "character/mouth.h"

#include <algorithm>

namespace parlova {

namespace {

bool startsWithAny(const QString &phoneme, std::initializer_list<const char *> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
        [&](const char *p) { return phoneme.startsWith(QLatin1String(p)); });
}

} // namespace

Mouth mouthFor(float level, const QString &phoneme)
{
    // Below this the speech is a pause or the quiet tail of a consonant.
    constexpr float silence = 300;
    if (level < silence)
        return Mouth::Closed;
    // Lips together: p, b, m.
    if (phoneme == QLatin1String("p") || phoneme == QLatin1String("b") || phoneme == QLatin1String("m"))
        return Mouth::Closed;
    // Rounded vowels (espeak-ng's mnemonics): "oo" sounds narrow, "aw" sounds medium.
    if (startsWithAny(phoneme, { "u:", "U", "w", "oU", "OI", "o@" }))
        return Mouth::Narrow;
    if (startsWithAny(phoneme, { "O", "aU", "0" }))
        return Mouth::Medium;

    int width = level < 1200 ? 1 : level < 2500 ? 2 : level < 4500 ? 3 : 4;
    if (startsWithAny(phoneme, { "a", "A" }))
        width = std::min(width + 1, 4);
    return Mouth(width);
}

} // namespace parlova
