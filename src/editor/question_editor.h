#pragma once
// The question editor: a window of its own where the learner fixes, adds,
// moves and deletes the questions and sections of a bank. Sections on the
// left (title, languages, order), the section's questions in a table with
// how well each is known, a search over the whole bank, and the selected
// question's question and answer below. Every change is one step on an
// undo stack (bank_edits.h); nothing is written until Save, which writes the
// whole bank on a worker thread with progress. The bundled bank is never
// written: its edits are saved as a bank of the user's own.
//
// The quiz window opens it through openQuestionEditor() (wired in
// src/app), and follows each save through the hook it gives.

#include "editor/bank_edits.h"
#include "editor/question_table.h"

#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QThread;

namespace parlova::editor {

// Where the editor opens: the bank the quiz shows, its section and the
// position of its question there (-1: none).
struct EditorPlace {
    QString bankFile;
    QString password;
    QString sectionTable;
    int questionRow { -1 };
};

// Where a question of the bank as it was before a save stands in its
// section after it (-1: no longer there), given its section's table, the ID
// and the identity (empty when the bank listed none) the quiz read it with.
using RowAfterSave = std::function<int(const QString &table, const QString &id, const QString &identity)>;
// Told after every save: the file now holding the bank (a new one after
// saving the bundled bank as the user's own).
using BankSaved = std::function<void(const QString &file, const RowAfterSave &rowAfter)>;

class QuestionEditor : public QMainWindow {
    Q_OBJECT

public:
    // Starts reading the bank on a worker thread; ready() when it is shown.
    QuestionEditor(const EditorPlace &place, BankSaved saved, QWidget *parent = nullptr);
    ~QuestionEditor() override;

    bool isReady() const { return edits_ != nullptr; }
    bool isSaving() const { return saveThread_ != nullptr; }
    // The file Save writes to (after Save As, the new one).
    const QString &bankFile() const { return file_; }
    BankEdits *edits() const { return edits_; }
    QuestionTable *table() const { return table_; }
    // The question shown in the editors: (section, position), -1 for none.
    std::pair<int, int> currentQuestion() const { return current_; }
    int currentSection() const;
    // Shows a section and one of its questions (-1: its first).
    void goTo(int section, int question);

    // What the buttons and entries do.
    void save(); // "Save": asks for Save As for the bundled bank
    void addQuestion(); // after the last of the section
    void insertQuestion(); // before the selected one
    void duplicateQuestion();
    void deleteQuestions();
    void moveQuestionUp();
    void moveQuestionDown();
    void moveQuestionsToSection(int target);
    void addSection();
    void deleteSection(); // asks first
    void moveSectionUp();
    void moveSectionDown();
    void commitTitle(); // the title box, on Return or leaving it
    void commitLanguages(); // the languages box, likewise

    // Controls.
    QListWidget *sectionList { nullptr };
    QLineEdit *titleBox { nullptr };
    QLineEdit *languagesBox { nullptr };
    QLabel *sectionProblem { nullptr };
    QPushButton *addSectionButton { nullptr };
    QPushButton *deleteSectionButton { nullptr };
    QPushButton *sectionUpButton { nullptr };
    QPushButton *sectionDownButton { nullptr };
    QLineEdit *searchBox { nullptr };
    QTableView *questionTable { nullptr };
    QPushButton *addQuestionButton { nullptr };
    QPushButton *insertQuestionButton { nullptr };
    QPushButton *duplicateQuestionButton { nullptr };
    QPushButton *deleteQuestionButton { nullptr };
    QPushButton *questionUpButton { nullptr };
    QPushButton *questionDownButton { nullptr };
    QPushButton *moveToSectionButton { nullptr };
    QPlainTextEdit *questionEdit { nullptr };
    QLabel *questionProblem { nullptr };
    QPlainTextEdit *answerEdit { nullptr };
    QLabel *answerProblem { nullptr };
    QPushButton *saveButton { nullptr };
    QPushButton *closeButton { nullptr };
    QLabel *statusLine { nullptr };
    QAction *saveEntry { nullptr };
    QAction *undoEntry { nullptr };
    QAction *redoEntry { nullptr };
    QProgressDialog *saveProgress() const { return progress_; }

signals:
    void ready();
    // A save ended: written, or not (failed or cancelled).
    void saveEnded(bool written);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void bankRead(EditedBank bank, const QString &failure);
    void showSections();
    void showSectionFields();
    void showQuestion();
    void updateButtons();
    void onTableCurrentChanged();
    void onTextTyped();
    void onChangedAt(int section, int question);
    void selectTableRow(int row);
    std::vector<int> selectedQuestions(int *section) const;
    void startSave(const QString &target, std::function<void()> then);
    void saveFinished();
    void rememberIdentities();

    EditorPlace place_;
    BankSaved saved_;
    QString file_;
    BankEdits *edits_ { nullptr };
    QuestionTable *table_ { nullptr };
    std::pair<int, int> current_ { -1, -1 };
    bool showing_ { false }; // the window fills its controls: no edit
    // The identities of the bank on disk by (table, ID), for questions it
    // lists none for (what the quiz read before a save).
    QHash<QString, QHash<qint64, QString>> diskIdentities_;

    QThread *readThread_ { nullptr };
    QThread *saveThread_ { nullptr };
    struct SaveRun;
    std::shared_ptr<SaveRun> run_;
    QPointer<QProgressDialog> progress_;
};

// Opens the editor on the place (one editor at a time: an open one is
// brought forward and shown at the place when it edits the same bank).
QuestionEditor *openQuestionEditor(const EditorPlace &place, BankSaved saved);

} // namespace parlova::editor
