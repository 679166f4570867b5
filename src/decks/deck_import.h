#pragma once
// Importing questions: CSV and TSV files, folders of them, and Anki packages
// (.apkg, .colpkg) in all three collection layouts, into the sections of a
// new question bank.
//
// Each file, and each deck of a package, becomes one section, titled after
// the file's name or the deck's. Nothing is written until everything has
// been read: a bad source stops the import with an ImportError naming the
// file and the cause, and the bank it was to replace stays as it was.
//
// What an import will produce is budgeted before it is produced
// (import_limits.h): questions and bytes of text per section and in all, a
// cloze note's questions counted before they are made. An import may run on
// a worker thread; an ImportControl then carries the user's cancel to it
// and its progress back.

#include "bank/question_bank.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace parlova::decks {

// Which languages a section's questions and answers get: those given for it
// by title or table (--language SECTION=TAG), else those given for all
// (--language TAG), else `fallback` (a build's sidecar), else a guess from
// its questions and one from its answers (the questions' language when the
// answers point nowhere, as bare numbers or names do). A tag alone ("ru")
// gives both sides; "ru/en" gives Russian questions with English answers.
struct SectionLanguages {
    QString question;
    QString answer; // empty: as the questions
};

struct LanguageChoice {
    SectionLanguages all;
    std::vector<std::pair<QString, SectionLanguages>> perSection; // section title or table, languages

    // Parses one --language value ("ru", "ru/en", "Verbs=ru" or
    // "Verbs=ru/en"); false when a tag is not well formed.
    bool add(const QString &value);
    SectionLanguages choose(const QString &table, const QString &title, const SectionLanguages &fallback,
        const std::vector<BankQuestion> &questions) const;
};

struct ImportOptions {
    // The columns of CSV and TSV files holding the question and the answer:
    // a header name or a 1-based number. Empty: the columns headed
    // "Question" and "Answer".
    QString questionColumn;
    QString answerColumn;
    LanguageChoice languages;
};

struct ImportedSection {
    BankSection section; // table, questions, title and language
    QString source; // the file it came from
};

// One grade of an imported collection's review history (Anki's revlog), as
// plain data for the learner's progress: the identity of the question it
// was given to, when, and the rating (1 Again, 2 Hard, 3 Good, 4 Easy).
struct ImportedGrade {
    QString question;
    qint64 timeMs { 0 };
    int rating { 0 };
    int intervalDays { 0 }; // the interval in days the grade gave, where the history says (else 0)
};

// What a package's review history brings. Entries that are not grades
// (a manual reschedule, a card set due or forgotten by hand, a review in a
// filtered deck that did not count) are left out and counted.
struct ImportedHistory {
    std::vector<ImportedGrade> grades; // in time order, as the history lists them
    qint64 notGrades { 0 }; // entries that are no grade
    qint64 missingCards { 0 }; // entries naming a card the package does not hold
    qint64 otherCards { 0 }; // entries of cards that became no question (their note was skipped)
};

// An import that updated an earlier import of the same notes in place:
// the bank kept its identity, so the learner's progress stays with it.
struct BankUpdate {
    bool updated { false }; // false: a new bank was made
    qint64 kept { 0 }; // questions found again (by identity)
    qint64 changed { 0 }; // of those, with another question or answer text
    qint64 added { 0 };
    qint64 gone { 0 }; // questions of the bank the import no longer holds
    QStringList goneExamples; // the first few of them, as their question reads
};

struct ImportReport {
    QString bank; // the bank written
    QString bankIdentity; // the identity it has (its metadata's UUID)
    // The bank a package this program exported came from, when all of its
    // sections say the same; a new bank made from it takes that identity.
    QString sourceBankIdentity;
    BankUpdate update;
    ImportedHistory history;
    std::vector<ImportedSection> sections;
    qint64 questions { 0 };
    // Notes or rows left out, by reason ("an empty question": 3).
    QMap<QString, qint64> skipped;
    // Decks and files that held no question once those were left out:
    // ""Verbs::Writing" (from verbs.apkg)".
    QStringList leftOut;
    qint64 mediaDropped { 0 }; // sound and picture references removed from the text
    qint64 mediaFiles { 0 }; // media files in packages, not imported

    // The report as lines for a person: one per section, then what was
    // skipped and dropped.
    QStringList lines() const;
};

struct ImportError {
    QString file;
    QString cause;
    // "<file>: <cause>"
    QString message() const;
};

// Thrown when the user cancelled; nothing was written.
struct ImportCancelled { };

// Shared by an import and whoever waits for it, on any threads: the user's
// cancel one way, how far the import has come the other.
class ImportControl {
public:
    struct Progress {
        QString file; // the source being read; while writing, the bank (once chosen)
        double fraction { -1 }; // of that source, 0 to 1; -1 while unknown
        bool writing { false }; // every source read; the bank is being written
    };

    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    Progress progress() const;
    void setProgress(const Progress &progress);

private:
    std::atomic<bool> cancelled_ { false };
    mutable std::mutex lock_;
    Progress progress_;
};

// Reads every source (files and folders, in the order given) into sections
// named Section1, Section2, ... Throws ImportError, or ImportCancelled once
// `control` is cancelled.
ImportReport readSources(
    const QStringList &sources, const ImportOptions &options, ImportControl *control = nullptr);

// Reads the sources and writes them to a bank (see writeBank). A newer
// version of notes imported before updates that import in place: when
// `bank` itself, or one of `earlierImports`, is a bank that lists most of
// the questions the sources bring (or the sources bring most of its), that
// bank is rewritten under its own identity: the questions found again keep
// their identity, section and number with their text updated, new ones are
// added, and those that went away are gone and reported. Otherwise a new
// bank is written to `bank`. The report names the bank written. Throws
// ImportError, ImportCancelled, or AppError when the bank cannot be
// written.
ImportReport importToBank(const QString &bank, const QString &password, const QStringList &sources,
    const ImportOptions &options, ImportControl *control = nullptr, const QStringList &earlierImports = {});

// The file name filter of what can be imported, for a file dialog.
QString importFilter();

} // namespace parlova::decks
