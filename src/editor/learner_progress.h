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

} // namespace parlova::editor
