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

struct ImportReport {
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
        QString file; // the source being read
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

// Reads the sources and writes them as a new bank to `bank` (see writeBank).
// Throws ImportError, ImportCancelled, or AppError when the bank cannot be
// written.
ImportReport importToBank(const QString &bank, const QString &password, const QStringList &sources,
    const ImportOptions &options, ImportControl *control = nullptr);

// The file name filter of what can be imported, for a file dialog.
QString importFilter();

} // namespace parlova::decks
