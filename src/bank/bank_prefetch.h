#pragma once
// Opening a question bank ahead of need. Opening costs the password's key
// derivation (about 30 ms of SQLCipher's PBKDF2), which would otherwise be
// paid on the GUI thread when the quiz window loads. Start-up begins opening
// the program's bank on a worker thread while the terms window is up; the
// quiz window's question cursor takes the open bank when it first needs it.
//
// Only a bank opened for the very file and password asked for is handed
// over. A failed opening hands nothing over: the caller opens the bank
// itself and reports the failure as it always does.

#include <QString>
#include <memory>

namespace parlova {

class QuestionBank;

namespace bankPrefetch {

// Starts opening `file` with `password` on a worker thread. A bank opened
// earlier and not yet taken is dropped.
void start(const QString &file, const QString &password);

// The bank opened ahead for `file` and `password`, waiting for the opening
// if it is still running; nullptr when none was started for them or it
// failed. Whatever was opened ahead is used at most once: any call hands
// it over or drops it.
std::unique_ptr<QuestionBank> take(const QString &file, const QString &password);

// Waits for an opening still running and drops what it opened (at the
// program's end, and in tests).
void discard();

} // namespace bankPrefetch

} // namespace parlova
