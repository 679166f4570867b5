#pragma once
// A bank on its way out of the program: as a folder of CSV or TSV files
// (one per section, and sections.txt with the titles, languages and the
// bank's identity, see bank_sidecar.h) or as an Anki package
// (anki_export.h).
//
// The writers take plain values: the bank's sections with each question's
// identity and, for a package with the learner's progress, each question's
// memory and grades. Whoever can read the progress file fills them in
// (quiz/bank_export_source.h); this room never reads progress itself.
//
// Every writer writes whole files beside their places first and renames
// them in last, so a failure (a folder that cannot be written, a full disk,
// Cancel) leaves what was there before as it was, and says which file and
// why.

#include "bank/bank_sections.h"

#include <QString>
#include <atomic>
#include <optional>
#include <vector>

namespace parlova::decks {

// One grade of a question, as the progress file keeps it.
struct ExportedGrade {
    qint64 timeMs { 0 }; // when it was given, ms since 1970 UTC
    int rating { 3 }; // 1 Again, 2 Hard, 3 Good, 4 Easy
    bool firstGrade { false }; // the question had never been graded before
    int intervalDays { 0 }; // the interval it gave
};

// A question's memory after its last grade, and every grade, oldest first.
struct ExportedProgress {
    double stability { 0 }; // days
    double difficulty { 0 }; // 1 to 10
    qint64 dueMs { 0 };
    int intervalDays { 0 };
    int reps { 0 };
    int lapses { 0 };
    std::vector<ExportedGrade> grades;
};

struct ExportedQuestion {
    QString id; // as the bank holds it
    QString question;
    QString answer;
    QString identity; // the bank's, or the derived one (bank/question_identity.h)
    std::optional<ExportedProgress> progress {}; // none: never graded, or not asked for
};

struct ExportedSection {
    SectionInfo info;
    std::vector<ExportedQuestion> questions; // in the bank's order
};

struct ExportedBank {
    QString file; // where it was read from
    QString title; // what its decks are named under: the file's name without its extension
    BankInfo info;
    std::vector<ExportedSection> sections; // in the bank's order
};

enum class ExportFormat { CsvFolder, TsvFolder, AnkiPackage };

// Tells a running export to stop, and hears how far it has come.
class ExportControl {
public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    // Throws ExportCancelled when cancelled.
    void check() const;
    // The share done, 0 to 1; below 0 while unknown.
    void setProgress(double share) { permille_ = share < 0 ? -1 : int(share * 1000); }
    double progress() const { return permille_ < 0 ? -1.0 : permille_ / 1000.0; }

private:
    std::atomic<bool> cancelled_ { false };
    std::atomic<int> permille_ { -1 };
};

// Cancel was pressed; nothing is left of the export.
struct ExportCancelled {
};

// A failed export: "Cannot write "<file>": <cause>." (or a cause of the
// reading), nothing left half-written.
struct ExportError {
    QString message;
};

// "Cannot write "<file>": <cause>."
QString cannotWriteMessage(const QString &file, const QString &cause);

// One file a folder export wrote, and how many questions it holds.
struct WrittenFile {
    QString path;
    int questions { 0 };
};

// Writes <table>.csv (or .tsv) for each section and sections.txt into
// `folder`, made when missing. Every file is written whole beside its place
// before any is renamed in. Throws ExportError or ExportCancelled.
std::vector<WrittenFile> writeQuestionFolder(
    const ExportedBank &bank, const QString &folder, ExportFormat format, ExportControl *control = nullptr);

// The files a folder export writes (for asking before writing over them).
QStringList questionFolderFiles(const ExportedBank &bank, const QString &folder, ExportFormat format);

// The TSV file of a section: the header row ID, Question, Answer and one row
// per question, tab-separated; a field holding a tab, a quote or a line
// break is quoted as in CSV ("" for a quote), as the import reads it.
QByteArray writeTsvSection(const ExportedSection &section);

} // namespace parlova::decks
