#pragma once
// What ties a grade to a question: the bank it comes from and the
// question's identity (bank/question_identity.h), which stays with it when
// its text is edited or it moves to another section. The section is only
// where the question is now, kept for the lists of one section.

#include "bank/question_record.h"

#include <QHashFunctions>
#include <QString>
#include <optional>
#include <vector>

namespace parlova::learning {

struct QuestionKey {
    QString section; // the section's table name the question is in now
    QString identity; // what the question is: its card is kept under it

    bool operator==(const QuestionKey &) const = default;
};

// Cards are told apart by identity alone, so a key hashes by it.
struct QuestionKeyHash {
    std::size_t operator()(const QuestionKey &k) const noexcept { return std::size_t(qHash(k.identity)); }
};

// How the previous version named a question, in its progress files and in
// its journals: its section, ID and text hash. Such a name stands for the
// identity derived from them (bankQuestionIdentity), which is what the
// bank layer gives a question it lists no identity for, so a learner's
// history carries on.
struct LegacyQuestionKey {
    QString section;
    qint64 questionId { 0 };
    qint64 textHash { 0 };
};
// The text old journals name a question by: "key:", the section, "/", the
// ID, "/" and the text hash in 16 hex digits.
QString legacyQuestionText(const LegacyQuestionKey &key);
// The key such a text stands for; nothing for any other text.
std::optional<LegacyQuestionKey> legacyQuestionKey(const QString &text);

// The identity of a question its bank lists none for
// (derivedQuestionIdentity of the bank's identity as progress knows it).
QString bankQuestionIdentity(const QString &bankIdentity, const QString &section, qint64 id, qint64 textHash);

// The identity a bank's record goes by: the one it lists, else the derived
// one (which needs a numeric ID: empty when it has none).
QString recordIdentity(const QString &bankIdentity, const QString &section, const QuestionRecord &record,
    qint64 textHash);

// 64 bits of SHA-256 over the question and the answer (UTF-8, with a NUL
// between them so "ab"+"c" and "a"+"bc" differ).
qint64 questionTextHash(const QString &question, const QString &answer);

// The identity of each record of a section (recordIdentity), in order.
// Hashing and deriving are most of the time it takes to read a large bank's
// keys, so a large list is shared among up to four threads.
std::vector<QString> questionIdentities(
    const QString &bankIdentity, const QString &section, const std::vector<QuestionRecord> &records);

// questionTextHash() of every record, in order, shared among threads as above.
std::vector<qint64> questionTextHashes(const std::vector<QuestionRecord> &records);

// The identity of a bank, under which its progress is kept: "uuid:" and the
// ID in the bank's own metadata where it has one (metadataId, empty when the
// bank carries none), else "sha256:" and the hash of the file's bytes, read
// only then. Throws AppError naming the file when it cannot be read.
QString bankIdentity(const QString &bankFile, const QString &metadataId = {});

} // namespace parlova::learning
