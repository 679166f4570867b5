#pragma once
// Every change the editor makes to a bank, as commands on one undo stack:
// question text, adding, inserting, duplicating, deleting and moving
// questions (within a section and to another), and adding, renaming,
// re-languaging, moving and deleting sections. The stack's clean state is
// the bank as last read or saved.
//
// Commands address sections and questions by position; each undoes exactly
// what it did, in stack order, so positions hold. Views listen to the
// signals and never change the bank themselves.

#include "editor/edited_bank.h"

#include <QObject>
#include <QUndoStack>

namespace parlova::editor {

class BankEdits : public QObject {
    Q_OBJECT

public:
    explicit BankEdits(EditedBank bank, QObject *parent = nullptr);

    const EditedBank &bank() const { return bank_; }
    QUndoStack *undoStack() { return &stack_; }
    bool isModified() const { return !stack_.isClean(); }

    // Typing into a question's text: consecutive changes of one question
    // are one step of undo.
    void editQuestion(int section, int row, const QString &question, const QString &answer);
    // New questions at `row` (the end when row is the section's size).
    void insertQuestions(int section, int row, std::vector<EditedQuestion> questions, const QString &what);
    void insertNewQuestion(int section, int row);
    void duplicateQuestion(int section, int row);
    // `rows` in any order, each once.
    void removeQuestions(int section, std::vector<int> rows);
    void moveQuestion(int section, int from, int to);
    // Appends the rows, in their order, to the end of `target`.
    void moveQuestionsToSection(int section, std::vector<int> rows, int target);

    void addSection(const SectionInfo &info);
    void removeSection(int section);
    void setSectionInfo(int section, const SectionInfo &info, const QString &what);
    void moveSection(int from, int to);

    // After a save: the written bank's IDs, and the stack clean.
    void markSaved(const std::vector<BankSection> &written);

signals:
    // The list of sections changed (titles, order, count).
    void sectionsChanged();
    // The questions of a section changed in number or order.
    void questionsChanged(int section);
    // One question's text changed.
    void questionTextChanged(int section, int row);
    // Where a change just done or undone took place: the views show it.
    void changedAt(int section, int row);

private:
    friend class BankCommand;
    friend class QuestionTextCommand;
    void push(QUndoCommand *command);
    std::vector<EditedQuestion> take(int section, std::vector<int> sortedRows);
    void put(int section, const std::vector<int> &sortedRows, std::vector<EditedQuestion> questions);

    EditedBank bank_;
    QUndoStack stack_;
};

// A question made here: empty text, a fresh identity.
EditedQuestion newQuestion(const QString &question = {}, const QString &answer = {});

} // namespace parlova::editor
