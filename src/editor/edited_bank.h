#pragma once
// A question bank as the editor holds it: every section with its title and
// languages, every question with its text, its identity and how well the
// learner knows it, and a folded copy of its text for the search. Reading
// gives each question the identity it keeps when the bank is written: the
// one the bank lists, else the one derived from the bank, section, ID and
// text, so the first save writes the identities progress already uses.
//
// Plain data and functions, no widgets: the window (question_editor.h)
// shows it and changes it through its undo stack (bank_edits.h).

#include "bank/bank_sections.h"
#include "bank/question_bank.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace parlova::editor {

// How well the learner knows a question, as progress tells it.
enum class Knowledge { Unseen, New, Learning, Known };

struct EditedQuestion {
    qint64 id { 0 }; // the ID it had when read or last saved; 0 for a question made here
    QString question;
    QString answer;
    QString identity; // never empty
    Knowledge knowledge { Knowledge::Unseen };
    QString folded; // foldForSearch() of the question and the answer, kept with the text
};

struct EditedSection {
    SectionInfo info;
    std::vector<EditedQuestion> questions;
};

struct EditedBank {
    QString file;
    QString identity; // the bank's own (info().identity), kept when written
    std::vector<EditedSection> sections;
};

// Text as the search compares it: decomposed (NFKD), without combining
// marks, case-folded. "Ébène" and "ebene" fold alike.
QString foldForSearch(const QString &text);
// The folded form a question keeps: question and answer apart, so a word
// never matches across the two.
QString foldQuestion(const QString &question, const QString &answer);
// Sets the question's text and its folded copy together.
void setQuestionText(EditedQuestion &q, const QString &question, const QString &answer);

// Stages of the learner's progress, looked up by the question's identity.
using KnowledgeOf = std::function<Knowledge(const QString &identity)>;

// Reads the whole bank, with how well the learner knows each question from
// the progress file at `progressFile` (none when empty or missing). Throws
// AppError naming the file and the cause, as QuestionBank does.
EditedBank readEditedBank(const QString &file, const QString &password, const QString &progressFile = {});

// What the bank writes: every section in order with its questions, each
// with an ID (kept where the order allows, else the next free one after the
// one before it, so IDs rise through the section) and its identity.
std::vector<BankSection> sectionsToWrite(const EditedBank &bank);
// Writes the bank to `file` through writeBank (the old file stays whole
// until the new one has replaced it). `written` is called with the number of
// questions written so far; `cancelled` as for writeBank. Throws AppError.
void writeEditedBank(const EditedBank &bank, const QString &file, const QString &password,
    const std::function<void(qint64 written)> &written = {}, const std::function<bool()> &cancelled = {});
// After a save: the questions take the IDs they were written with.
void takeWrittenIds(EditedBank &bank, const std::vector<BankSection> &written);

// What is wrong with a question's field, or an empty string.
QString questionProblem(const QString &question);
QString answerProblem(const QString &answer);
// What is wrong with a section title (empty, too long, or the title of
// another section than `section`), or an empty string.
QString titleProblem(const EditedBank &bank, int section, const QString &title);
// What is wrong with languages typed as "ru" or "ru/en", or an empty string.
QString languagesProblem(const QString &text);
// The first question that cannot be written, as "Section "x", question n:
// cause"; empty when every one can.
QString firstUnwritableQuestion(const EditedBank &bank);

// A table name no section of the bank uses ("Section1", "Section2", ...).
QString freeSectionTable(const EditedBank &bank);

// Questions of a section the learner has graded.
int questionsWithProgress(const EditedSection &section);

} // namespace parlova::editor
