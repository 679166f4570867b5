#pragma once
// Shared by the readers of one import (not for use outside src/decks).

#include "decks/deck_import.h"

#include <QString>
#include <vector>

namespace parlova::decks {

// A section as read, before it gets its table name and language.
struct RawSection {
    QString title;
    QString source;
    std::vector<BankQuestion> questions; // numbered from 1 in source order
};

// Skip reasons, as the report names them.
namespace skip {
inline const QString EmptyQuestion = QStringLiteral("an empty question");
inline const QString NoAnswer = QStringLiteral("no answer");
inline const QString LongField = QStringLiteral("a field longer than a bank holds (64 KB)");
inline const QString NoCloze = QStringLiteral("a cloze note without a cloze");
inline const QString UnknownNoteType = QStringLiteral("an unknown note type");
inline const QString NoCards = QStringLiteral("a note without cards");
inline const QString MissingColumn = QStringLiteral("a row without the question or answer column");
} // namespace skip

// One question into a section, or the reason it is skipped into the report.
void addQuestion(RawSection &section, const QString &question, const QString &answer, ImportReport &report);

// Readers: each appends its sections and counts into the report, or throws
// ImportError naming `file`.
void readTextTable(const QString &file, const ImportOptions &options, ImportReport &report,
    std::vector<RawSection> &out);
void readAnkiPackage(const QString &file, ImportReport &report, std::vector<RawSection> &out);

} // namespace parlova::decks
