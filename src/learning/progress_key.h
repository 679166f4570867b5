#pragma once
// What ties a grade to a question: the bank it comes from, its section and
// ID, and a hash of its text, so a question whose text is edited starts
// afresh while every other question keeps its history.

#include "bank/question_record.h"

#include <QString>
#include <optional>
#include <vector>

namespace parlova::learning {

struct QuestionKey {
    QString section; // the section's table name
    qint64 questionId { 0 };
    qint64 textHash { 0 };

    bool operator==(const QuestionKey &) const = default;
};

// The text a question is known by outside this machine (the synced
// folder's journals): "key:", the section, "/", the ID, "/" and the text
// hash in 16 hex digits. Journals never interpret it beyond
// questionKeyOf().
QString questionIdentity(const QuestionKey &key);
// The key an identity stands for; nothing for one this version does not
// make (it is then kept under the identity itself, unchanged).
std::optional<QuestionKey> questionKeyOf(const QString &identity);

// 64 bits of SHA-256 over the question and the answer (UTF-8, with a NUL
// between them so "ab"+"c" and "a"+"bc" differ).
qint64 questionTextHash(const QString &question, const QString &answer);

// questionTextHash() of every record, in order. Hashing is most of the time
// it takes to read a large bank's keys, so a large list is shared among up
// to four threads.
std::vector<qint64> questionTextHashes(const std::vector<QuestionRecord> &records);

// The identity of a bank, under which its progress is kept: "uuid:" and the
// ID in the bank's own metadata where it has one (metadataId, empty when the
// bank carries none), else "sha256:" and the hash of the file's bytes, read
// only then. Throws AppError naming the file when it cannot be read.
QString bankIdentity(const QString &bankFile, const QString &metadataId = {});

} // namespace parlova::learning
