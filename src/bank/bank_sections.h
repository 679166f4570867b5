#pragma once
// What a question bank says about itself: its identity and its sections, in
// order, each with its table, a title and the languages of its questions and
// of its answers (a vocabulary section has two).
//
// A bank keeps this in two small tables beside its sections:
//   ParlovaBank     (Key TEXT PRIMARY KEY, Value TEXT)   key "identity": a UUID
//   ParlovaSections (Position INTEGER PRIMARY KEY, TableName TEXT UNIQUE,
//                    Title TEXT, Language TEXT,          one row per section
//                    AnswerLanguage TEXT)                empty: as Language
// A bank without them (every bank made before named sections) reads as the
// classic four sections ParlovaA..ParlovaD, titled A to D, in English, with
// an identity made from the file's absolute path. A ParlovaSections without
// the AnswerLanguage column (a bank written before it) reads as one language
// per section; older programs read a bank with it as before, by its Language.
//
// Everything read here is checked before use: table names must be plain
// identifiers (see isSectionTableName) naming real tables, languages must be
// well-formed tags, titles are bounded, and there are at most kMaxSections.

#include <QString>
#include <QStringList>
#include <vector>

struct sqlite3;

namespace parlova {

struct SectionInfo {
    QString table;
    QString title;
    QString language; // of the questions: an IETF language tag ("en", "ru", "en-GB")
    QString answerLanguage {}; // of the answers; empty: the same as the questions'
    // The language the answers are read in: answerLanguage, else language.
    const QString &answerSpeech() const { return answerLanguage.isEmpty() ? language : answerLanguage; }
    bool operator==(const SectionInfo &) const = default;
};

struct BankInfo {
    QString identity; // a UUID without braces, lower case
    std::vector<SectionInfo> sections; // in the bank's order
    bool described { false }; // the bank carries its own metadata
    bool listsQuestions { false }; // it has a ParlovaQuestions table (question_identity.h)

    // The section whose table is `table` (letter case aside), or nullptr.
    const SectionInfo *find(const QString &table) const;
};

// Limits on what a bank may describe, with their reasons.
namespace bank_limits {
// Far more than anyone quizzes; keeps the Section menu and the metadata read bounded.
inline constexpr int kMaxSections = 1000;
// Titles name a deck; an Anki deck path rarely passes 100 characters.
inline constexpr int kMaxTitle = 200;
// Table names are made by our tools ("Section12") or chosen by hand.
inline constexpr int kMaxTableName = 64;
// BCP 47 tags in practice ("zh-Hant-TW", "sr-Latn-RS") stay well under this.
inline constexpr int kMaxLanguageTag = 35;
} // namespace bank_limits

// The columns every section table has, in the order they are read.
const QStringList &sectionColumns();

// Table names a section may have: an ASCII letter, then letters, digits or
// '_', at most kMaxTableName long; never SQLite's own (sqlite_*) nor the
// metadata tables.
bool isSectionTableName(const QString &name);
// A well-formed language tag: subtags of 1-8 ASCII letters or digits joined
// by '-', the first of 2-3 letters ("en", "pt-BR", "zh-Hant").
bool isLanguageTag(const QString &tag);
// A section's languages as people write them: "ru" when both sides are
// read alike, "ru/en" for Russian questions with English answers.
QString languagePairText(const QString &question, const QString &answer);
// Reads "ru" or "ru/en" into the question's and the answer's language (the
// answer's empty for "ru"); false, leaving both untouched, when either is
// not a language tag.
bool parseLanguagePair(const QString &text, QString *question, QString *answer);

// The title a classic table gets: "A" for ParlovaA ... "D" for ParlovaD; the
// table name itself for any other.
QString defaultSectionTitle(const QString &table);
// The classic bank's description, for a file without metadata.
BankInfo classicBankInfo(const QString &file);

// Reads the metadata of an open bank. A bank without both metadata tables
// reads as classicBankInfo(file). Throws BankInfoError with the cause
// ("the section table "x" is missing") when the metadata is present but
// unsound.
BankInfo readBankInfo(sqlite3 *db, const QString &file);

// The table that lists the questions' identities.
const QString &questionIdentityTable();

// Creates the metadata tables in a bank being written and fills them.
// Returns an SQLite code; the caller owns the transaction.
int writeBankInfo(sqlite3 *db, const BankInfo &info);

struct BankInfoError {
    QString cause;
};

// A fresh identity for a new bank.
QString newBankIdentity();

} // namespace parlova
