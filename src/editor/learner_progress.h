#pragma once
// How well the learner knows each question of a bank: the one place in the
// editor that knows how progress keys its questions, so that a change of
// that key is made here alone.

#include "editor/edited_bank.h"

namespace parlova::editor {

// Reads the learner's progress for the bank (`bankIdentity` as progress
// knows banks, learning::bankIdentity) from the progress file at `path`.
// A missing or unreadable file means nothing is known: the editor never
// creates one.
KnowledgeOf learnerProgress(const QString &path, const QString &bankIdentity);

// After a save, in the progress file at `path` (nothing when there is
// none): the bank's progress follows it from the identity progress knew it
// by before (`before`, e.g. a content hash) to the one it was written under
// (`after`), and each graded question to the section it now stands in.
// The questions' own identities were written with them, so their cards
// stay theirs. Returns what went wrong, or an empty string.
QString keepProgressWithSavedBank(
    const QString &path, const QString &before, const QString &after, const std::vector<BankSection> &written);

} // namespace parlova::editor
