#pragma once
// Every question has an identity: a short text that stays with it when its
// text is edited, when it moves to another section and when it travels out
// of the program and back (an Anki note's GUID is one). Progress is kept
// under it.
//
// A bank keeps the identities of its questions in a table beside its
// sections:
//   ParlovaQuestions (TableName TEXT, ID INTEGER, Identity TEXT UNIQUE,
//                     PRIMARY KEY (TableName, ID))
// A bank without it (or a question it does not list) has identities derived
// from what the question is: the bank's identity, its section, its ID and
// the hash of its text, so every machine derives the same ones for the same
// file, and nothing needs writing beside a bank that cannot be written. The
// first save of an edited bank writes them into it, and they stay.

#include <QString>

namespace parlova {

namespace bank_limits {
// A UUID is 36 characters, an Anki GUID about 10; a few more for other
// programs' ids, and short enough to keep a million in a journal.
inline constexpr int kMaxQuestionIdentity = 64;
} // namespace bank_limits

// A question identity: 1 to kMaxQuestionIdentity printable ASCII characters
// (no spaces or control characters; Anki's GUIDs use punctuation).
bool isQuestionIdentity(const QString &identity);

// A fresh identity for a new question: a random UUID in lower case.
QString newQuestionIdentity();

// The identity of a question of a bank that lists none for it: a name-based
// UUID (version 5) of the bank's identity (as progress knows it, e.g.
// "uuid:..." or "sha256:..."), the section's table name, the question's ID
// and the 64-bit hash of its text.
QString derivedQuestionIdentity(const QString &bankIdentity, const QString &table, qint64 id, qint64 textHash);

} // namespace parlova
