#pragma once
// Which mouth overlay a character shows for the speech being heard.
// Overlay types of the character file: 0 closed, 1-4 open from slightly to
// widest, 5 medium (rounded), 6 narrow ("oo").

#include <QString>

namespace parlova {

enum class Mouth { Closed = 0, Open1 = 1, Open2 = 2, Open3 = 3, Open4 = 4, Medium = 5, Narrow = 6 };

// `level` is the RMS loudness (16-bit sample units) of the slice being heard,
// `phoneme` the engine's mnemonic of the sound being heard (may be empty).
// Silence closes the mouth, louder speech opens it wider, open vowels open it
// one step further, rounded vowels round it and lip sounds close it.
Mouth mouthFor(float level, const QString &phoneme);

} // namespace parlova
