/*
 * Keeps an in-memory bank and changes it only through commands pushed onto an undo stack. Most
 * changes are a BankCommand built from two closures that undo each other; typing is a
 * QuestionTextCommand, which merges consecutive edits of one question into a single undo step.
 * Every command changes bank_ directly, then emits questionsChanged or sectionsChanged plus
 * changedAt with the section and row to show (row -1 for a section alone). take and put are
 * inverses over an ascending list of rows, so insert, delete and move-to-section undo by pairing
 * them. Commands hold indices, not pointers, so they rely on undo and redo running in stack order.
 */
#include "editor/bank_edits.h"

#include "bank/question_identity.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace parlova::editor {

// A change as two halves that undo each other.
class BankCommand : public QUndoCommand {
public:
    BankCommand(const QString &text, std::function<void()> redo, std::function<void()> undo)
        : QUndoCommand(text)
        , redo_(std::move(redo))
        , undo_(std::move(undo))
    {
    }
    // QUndoStack::push calls redo at once, so pushing a command is what applies the change.
    void redo() override { redo_(); }
    void undo() override { undo_(); }

private:
    std::function<void()> redo_;
    std::function<void()> undo_;
};

class QuestionTextCommand : public QUndoCommand {
public:
    QuestionTextCommand(BankEdits *edits, int section, int row, QString question, QString answer)
        : QUndoCommand(QStringLiteral("Typing"))
        , edits_(edits)
        , section_(section)
        , row_(row)
    {
        // before_ is read when the command is built, which push does before redo runs, so it holds
        // the text prior to this edit.
        const EditedQuestion &q = edits->bank_.sections[std::size_t(section)].questions[std::size_t(row)];
        before_ = { q.question, q.answer };
        after_ = { std::move(question), std::move(answer) };
    }
    // QUndoStack offers a new command to the previous one through mergeWith only when both give
    // the same id().
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const QuestionTextCommand *>(other);
        // Typing into another question starts a new undo step; for the same question the merged
        // command keeps its first before_ and takes the newest after_, so one undo restores the
        // text from before the whole run of typing.
        if (next->section_ != section_ || next->row_ != row_)
            return false;
        after_ = next->after_;
        return true;
    }
    void redo() override { apply(after_); }
    void undo() override { apply(before_); }

private:
    void apply(const std::pair<QString, QString> &text)
    {
        EditedQuestion &q = edits_->bank_.sections[std::size_t(section_)].questions[std::size_t(row_)];
        setQuestionText(q, text.first, text.second);
        emit edits_->questionTextChanged(section_, row_);
        emit edits_->changedAt(section_, row_);
    }

    BankEdits *edits_;
    int section_;
    int row_;
    std::pair<QString, QString> before_;
    std::pair<QString, QString> after_;
};

EditedQuestion newQuestion(const QString &question, const QString &answer)
{
    EditedQuestion q;
    q.identity = newQuestionIdentity();
    setQuestionText(q, question, answer);
    return q;
}

BankEdits::BankEdits(EditedBank bank, QObject *parent)
    : QObject(parent)
    , bank_(std::move(bank))
{
}

void BankEdits::push(QUndoCommand *command)
{
    stack_.push(command);
}

// sortedRows must be ascending, distinct, in range and non-empty. Example: [a b c d e] with rows
// {1,3} returns [b d]; compaction starts at 1, moves c to 1 and e to 2, skipping 1 and 3, and
// resizes to [a c e].
std::vector<EditedQuestion> BankEdits::take(int section, std::vector<int> sortedRows)
{
    std::vector<EditedQuestion> &questions = bank_.sections[std::size_t(section)].questions;
    std::vector<EditedQuestion> taken;
    taken.reserve(sortedRows.size());
    for (int row : sortedRows)
        taken.push_back(std::move(questions[std::size_t(row)]));
    // Close the gaps in one pass.
    std::size_t out = std::size_t(sortedRows.front());
    std::size_t next = 0;
    for (std::size_t in = out; in < questions.size(); ++in) {
        if (next < sortedRows.size() && in == std::size_t(sortedRows[next])) {
            ++next;
            continue;
        }
        if (out != in)
            questions[out] = std::move(questions[in]);
        ++out;
    }
    questions.resize(out);
    return taken;
}

// sortedRows are the indices the taken questions end up at. Example: [a c e] with rows {1,3} and
// [b d]: a goes in until index 1, then b; c until index 3, then d; then e, giving [a b c d e].
void BankEdits::put(int section, const std::vector<int> &sortedRows, std::vector<EditedQuestion> taken)
{
    std::vector<EditedQuestion> &questions = bank_.sections[std::size_t(section)].questions;
    std::vector<EditedQuestion> merged;
    merged.reserve(questions.size() + taken.size());
    std::size_t from = 0;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        while (merged.size() < std::size_t(sortedRows[k]))
            merged.push_back(std::move(questions[from++]));
        merged.push_back(std::move(taken[k]));
    }
    while (from < questions.size())
        merged.push_back(std::move(questions[from++]));
    questions = std::move(merged);
}

void BankEdits::editQuestion(int section, int row, const QString &question, const QString &answer)
{
    const EditedQuestion &q = bank_.sections[std::size_t(section)].questions[std::size_t(row)];
    if (q.question == question && q.answer == answer)
        return;
    push(new QuestionTextCommand(this, section, row, question, answer));
}

void BankEdits::insertQuestions(
    int section, int row, std::vector<EditedQuestion> questions, const QString &what)
{
    if (questions.empty())
        return;
    std::vector<int> rows(questions.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = row + int(k);
    // The questions sit in a shared_ptr so the redo closure can be copied into std::function; redo
    // passes a copy of *kept, so they survive any number of undo and redo rounds.
    auto kept = std::make_shared<std::vector<EditedQuestion>>(std::move(questions));
    push(new BankCommand(
        what,
        [this, section, rows, kept] {
            put(section, rows, *kept);
            emit questionsChanged(section);
            emit changedAt(section, rows.front());
        },
        [this, section, rows] {
            // The removed questions are discarded here, since redo inserts fresh copies from kept.
            take(section, rows);
            emit questionsChanged(section);
            // The row before the first inserted one is shown, or row 0 when the insert was at the
            // top.
            emit changedAt(section, std::max(0, rows.front() - 1));
        }));
}

void BankEdits::insertNewQuestion(int section, int row)
{
    insertQuestions(section, row, { newQuestion() }, QStringLiteral("New Question"));
}

void BankEdits::duplicateQuestion(int section, int row)
{
    const EditedQuestion &source = bank_.sections[std::size_t(section)].questions[std::size_t(row)];
    // A copy is a question of its own: its own identity, no progress.
    insertQuestions(
        section, row + 1, { newQuestion(source.question, source.answer) }, QStringLiteral("Duplicate"));
}

void BankEdits::removeQuestions(int section, std::vector<int> rows)
{
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    // kept starts empty; redo fills it with the removed questions and undo moves them back and
    // clears it.
    auto kept = std::make_shared<std::vector<EditedQuestion>>();
    push(new BankCommand(
        QStringLiteral("Delete"),
        [this, section, rows, kept] {
            *kept = take(section, rows);
            emit questionsChanged(section);
            const int size = int(bank_.sections[std::size_t(section)].questions.size());
            // The row that took the first removed question's place is shown, or the last row; when
            // the section becomes empty this is -1.
            emit changedAt(section, std::min(rows.front(), size - 1));
        },
        [this, section, rows, kept] {
            put(section, rows, std::move(*kept));
            kept->clear();
            emit questionsChanged(section);
            emit changedAt(section, rows.front());
        }));
}

void BankEdits::moveQuestion(int section, int from, int to)
{
    const int size = int(bank_.sections[std::size_t(section)].questions.size());
    if (from == to || from < 0 || to < 0 || from >= size || to >= size)
        return;
    // Example: a=1, b=3 on [a b c d] rotates [b c d] to [c d b], giving [a c d b]; the undo call
    // move(3,1) rotates [c d b] back to [b c d].
    auto move = [this, section](int a, int b) {
        std::vector<EditedQuestion> &questions = bank_.sections[std::size_t(section)].questions;
        if (a < b)
            std::rotate(questions.begin() + a, questions.begin() + a + 1, questions.begin() + b + 1);
        else
            std::rotate(questions.begin() + b, questions.begin() + a, questions.begin() + a + 1);
        emit questionsChanged(section);
        emit changedAt(section, b);
    };
    push(new BankCommand(
        to < from ? QStringLiteral("Move Up") : QStringLiteral("Move Down"),
        [move, from, to] { move(from, to); }, [move, from, to] { move(to, from); }));
}

void BankEdits::moveQuestionsToSection(int section, std::vector<int> rows, int target)
{
    if (rows.empty() || section == target)
        return;
    std::sort(rows.begin(), rows.end());
    const int count = int(rows.size());
    // Moved questions are appended to the end of the target; undo takes the last count questions
    // of the target back, so it depends on that tail being unchanged, which stack order ensures.
    push(new BankCommand(
        QStringLiteral("Move to Section"),
        [this, section, rows, target] {
            std::vector<EditedQuestion> moved = take(section, rows);
            std::vector<EditedQuestion> &into = bank_.sections[std::size_t(target)].questions;
            // at is the index of the first appended question, the one shown after the move.
            const int at = int(into.size());
            for (EditedQuestion &q : moved)
                into.push_back(std::move(q));
            emit questionsChanged(section);
            emit questionsChanged(target);
            emit changedAt(target, at);
        },
        [this, section, rows, target, count] {
            std::vector<EditedQuestion> &from = bank_.sections[std::size_t(target)].questions;
            std::vector<EditedQuestion> moved(
                std::make_move_iterator(from.end() - count), std::make_move_iterator(from.end()));
            from.resize(from.size() - std::size_t(count));
            put(section, rows, std::move(moved));
            emit questionsChanged(target);
            emit questionsChanged(section);
            emit changedAt(section, rows.front());
        }));
}

void BankEdits::addSection(const SectionInfo &info)
{
    // The new section's index is fixed when the command is made; undo erases exactly that slot, so
    // redo can insert there again.
    const int at = int(bank_.sections.size());
    push(new BankCommand(
        QStringLiteral("Add Section"),
        [this, info, at] {
            bank_.sections.insert(bank_.sections.begin() + at, EditedSection { info, {} });
            emit sectionsChanged();
            emit changedAt(at, -1);
        },
        [this, at] {
            bank_.sections.erase(bank_.sections.begin() + at);
            emit sectionsChanged();
            emit changedAt(std::max(0, at - 1), -1);
        }));
}

void BankEdits::removeSection(int section)
{
    auto kept = std::make_shared<EditedSection>();
    push(new BankCommand(
        QStringLiteral("Delete Section"),
        [this, section, kept] {
            *kept = std::move(bank_.sections[std::size_t(section)]);
            bank_.sections.erase(bank_.sections.begin() + section);
            emit sectionsChanged();
            // The section now at that index is shown, or the last one; -1 when no section is left.
            emit changedAt(std::min(section, int(bank_.sections.size()) - 1), -1);
        },
        [this, section, kept] {
            bank_.sections.insert(bank_.sections.begin() + section, std::move(*kept));
            emit sectionsChanged();
            emit changedAt(section, -1);
        }));
}

void BankEdits::setSectionInfo(int section, const SectionInfo &info, const QString &what)
{
    const SectionInfo before = bank_.sections[std::size_t(section)].info;
    // An unchanged value pushes nothing, so no empty step lands on the undo stack.
    if (before == info)
        return;
    auto apply = [this, section](const SectionInfo &value) {
        bank_.sections[std::size_t(section)].info = value;
        emit sectionsChanged();
        emit changedAt(section, -1);
    };
    push(new BankCommand(
        what, [apply, info] { apply(info); }, [apply, before] { apply(before); }));
}

void BankEdits::moveSection(int from, int to)
{
    const int size = int(bank_.sections.size());
    if (from == to || from < 0 || to < 0 || from >= size || to >= size)
        return;
    // Erasing first makes b the final index. Example: move(0,2) on [X Y Z] gives [Y Z X]; the undo
    // call move(2,0) restores [X Y Z].
    auto move = [this](int a, int b) {
        EditedSection moved = std::move(bank_.sections[std::size_t(a)]);
        bank_.sections.erase(bank_.sections.begin() + a);
        bank_.sections.insert(bank_.sections.begin() + b, std::move(moved));
        emit sectionsChanged();
        emit changedAt(b, -1);
    };
    push(new BankCommand(
        QStringLiteral("Move Section"), [move, from, to] { move(from, to); },
        [move, from, to] { move(to, from); }));
}

void BankEdits::markSaved(const std::vector<BankSection> &written)
{
    takeWrittenIds(bank_, written);
    // The stack's clean state marks this point as saved; later edits, or undoing past it, make the
    // stack unclean again.
    stack_.setClean();
}

} // namespace parlova::editor
