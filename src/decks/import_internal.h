#pragma once
// Shared by the readers of one import (not for use outside src/decks).

#include "decks/deck_import.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace parlova::decks {

// A section as read, before it gets its table name and language.
struct RawSection {
    QString title;
    QString source;
    // What a package this program exported says of the section (its deck's
    // description): the languages, and the bank it came from; empty when it
    // says nothing. Such sections keep the order they were exported in.
    SectionLanguages stated {};
    QString statedBank {};
    qint64 exportedOrder { -1 };
    std::vector<BankQuestion> questions; // numbered from 1 in source order
    qint64 textBytes { 0 }; // of its questions and answers, as UTF-8
};

// One import while it reads: its options and report, what it may still
// spend (import_limits.h), and the user's cancel and the progress shown.
class ImportRun {
public:
    ImportRun(const ImportOptions &options, ImportControl *control);

    const ImportOptions &options;
    ImportReport report;

    // Throws ImportCancelled once the user cancelled.
    void checkCancelled() const;
    bool cancelled() const;
    // How far the reading of `file` has come; also checks for a cancel.
    void progress(const QString &file, qint64 done, qint64 total);

    // Whether `questions` more questions of `textBytes` bytes (UTF-8) in all
    // fit into `section` and into the import; throws ImportError naming the
    // section's file and the limit otherwise. `what` says what would bring
    // them ("a cloze note with 4545 deletions"); empty for one question.
    void checkRoom(const RawSection &section, qint64 questions, qint64 textBytes, const QString &what = {}) const;
    // Counts one question of `textBytes` bytes and `chars` UTF-16 units
    // into the section and the import, after checkRoom.
    void charge(RawSection &section, qint64 textBytes, qint64 chars);

    // Counts a note or row left out for `reason` (one of skip::, or another
    // string that outlives the run); the report gets the counts at the end.
    void skip(const QString &reason);
    // Puts the counts of skip() into the report.
    void countSkipped();

private:
    ImportControl *control_;
    std::vector<std::pair<const QString *, qint64>> skipped_;
    qint64 questions_ { 0 };
    qint64 heldBytes_ { 0 };
};

// The length of text in UTF-8, without making it.
qint64 utf8Length(QStringView text);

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

// One question into a section, or the reason it is skipped into the report
// (false). Throws ImportError when the section or the import is full.
bool addQuestion(ImportRun &run, RawSection &section, const QString &question, const QString &answer);

// Readers: each appends its sections and counts into the run's report, or
// throws ImportError naming `file` (or ImportCancelled).
void readTextTable(const QString &file, ImportRun &run, std::vector<RawSection> &out);
void readAnkiPackage(const QString &file, ImportRun &run, std::vector<RawSection> &out);

} // namespace parlova::decks
