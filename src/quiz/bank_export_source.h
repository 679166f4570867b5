#pragma once
// What an export writes, read where the bank and the learner's progress
// meet: every section of a bank with each question's identity (the one the
// bank lists, or the derived one), and, when asked, each question's memory
// and grades from the progress file. The export writers (decks/bank_export.h,
// decks/anki_export.h) take the result; parlova-db and the quiz window's
// "Export Questions..." both read through here.

#include "decks/bank_export.h"

#include <QString>

namespace parlova {

// Reads the bank `file` (keyed with `password`), and with `progressFile`
// set, the progress it holds for the bank. Throws decks::ExportError naming
// the file and the cause, or decks::ExportCancelled.
decks::ExportedBank readBankForExport(const QString &file, const QString &password,
    const QString &progressFile = {}, decks::ExportControl *control = nullptr);

} // namespace parlova
