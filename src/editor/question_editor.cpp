/*
 * A main window that edits one bank. The constructor builds the widgets disabled and reads the
 * bank on a QThread. bankRead then creates the BankEdits and the QuestionTable model, wires undo,
 * redo and the search, and goes to the requested place. Buttons and typing become BankEdits calls,
 * and the results come back through its signals, with changedAt leading to goTo. While the window
 * fills its own widgets it sets showing_, so that its updates are not taken as typing or
 * selection. A save takes a snapshot into a SaveRun shared with a writer thread and a progress
 * timer; saveFinished marks the stack saved and tells the caller how to find questions again.
 */
#include "editor/question_editor.h"

#include "bank/bank_sections.h"
#include "bank/question_bank.h"
#include "decks/user_banks.h"
#include "editor/learner_progress.h"
#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "platform/errors.h"
#include "platform/message_box.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace parlova::editor {

namespace {

// The window's texts.
const QString kTitle = QStringLiteral("Edit Questions");
// How often the save's progress window looks at the writer, and how long a
// save may take before that window shows.
constexpr int kProgressMs = 100;
constexpr int kProgressDelayMs = 400;

// Absolute paths are compared first; canonical paths only when both files exist.
// canonicalFilePath() is empty for a missing file, so two missing files would otherwise compare
// equal.
bool isBundled(const QString &file)
{
    const QFileInfo bundled(bundledBankFile());
    const QFileInfo edited(file);
    return bundled.absoluteFilePath() == edited.absoluteFilePath()
        || (bundled.exists() && edited.exists() && bundled.canonicalFilePath() == edited.canonicalFilePath());
}

QString shownName(const QString &file)
{
    // Paths are shown with the platform's separators.
    return QDir::toNativeSeparators(file);
}

// Plain text, so a title holding markup shows literally. The label stays hidden until showProblem
// gives it text.
QLabel *problemLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    label->setPalette(palette);
    label->hide();
    return label;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QString &description)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    QString plain = text;
    // Strips the mnemonic marker from a copy, so "Add S&ection" is read as "Add Section" while the
    // button keeps its shortcut.
    b->setAccessibleName(plain.remove(u'&'));
    b->setAccessibleDescription(description);
    b->setToolTip(description);
    return b;
}

// Shows a problem beside the control it belongs to, and tells a screen
// reader through the control's description.
void showProblem(QLabel *label, QWidget *control, const QString &problem)
{
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
    // An empty problem also clears the description, replacing whatever it held before.
    control->setAccessibleDescription(problem);
}

} // namespace

// State of one save, shared by the window, the writer thread and the progress timer. `written` and
// `cancelled` cross threads while the write runs, hence atomic. The other fields are set before
// the thread starts, or are read only after its finished signal.
struct QuestionEditor::SaveRun {
    QString target;
    QString password;
    QString identity;
    std::vector<BankSection> sections;
    qint64 total { 0 };
    std::atomic<qint64> written { 0 };
    std::atomic<bool> cancelled { false };
    QString failure;
    QString source; // the file the bank was read from
    QString progressProblem; // the save was made, progress could not follow it
    // Set only once writeBank has returned; saveFinished treats the run as a failure or a cancel
    // when it is false.
    bool done { false };
    // Runs after a successful save only.
    std::function<void()> then;
    // Owned by the window; saveFinished stops it and deletes it.
    QTimer *timer { nullptr };
};

QuestionEditor::QuestionEditor(const EditorPlace &place, BankSaved saved, QWidget *parent)
    : QMainWindow(parent)
    , place_(place)
    , saved_(std::move(saved))
    , file_(place.bankFile)
{
    setObjectName(QStringLiteral("questionEditor"));
    // Closing deletes the window; the destructor then waits for any running thread.
    setAttribute(Qt::WA_DeleteOnClose);
    // "[*]" is where Qt shows the modified mark, which setWindowModified switches on and off.
    setWindowTitle(QStringLiteral("%1 - %2[*]").arg(kTitle, QFileInfo(file_).fileName()));
    buildControls();
    // Nothing can be touched until bankRead has the bank.
    centralWidget()->setEnabled(false);
    statusLine->setText(QStringLiteral("Reading \"%1\"...").arg(shownName(file_)));

    // A bank of 100,000 questions takes a few hundred milliseconds to read,
    // decrypt and hash: off the window thread.
    auto result = std::make_shared<std::pair<EditedBank, QString>>();
    // Copied so that the thread reads no member of the window.
    const QString file = file_;
    const QString password = place_.password;
    const QString progress = learning::ProgressStore::defaultPath();
    readThread_ = QThread::create([result, file, password, progress] {
        try {
            result->first = readEditedBank(file, password, progress);
        } catch (const AppError &e) {
            result->second = e.description();
        }
    });
    // The handler has `this` as its context, so bankRead runs on the window's thread even though
    // the thread itself emits finished.
    connect(readThread_, &QThread::finished, this, [this, result] {
        readThread_->deleteLater();
        // Nulled so the destructor does not wait on a thread already finished and scheduled for
        // deletion.
        readThread_ = nullptr;
        bankRead(std::move(result->first), result->second);
    });
    readThread_->start();
}

QuestionEditor::~QuestionEditor()
{
    // A read or save still running finishes before its window goes (a save
    // is never left half-way: writeBank cleans up after a cancel).
    if (run_)
        run_->cancelled = true;
    for (QThread *thread : { readThread_, saveThread_ }) {
        if (thread) {
            thread->wait();
            delete thread;
        }
    }
}

// Creates every widget with an object name and an accessible name. bankRead finds the Edit menu
// through its object name.
void QuestionEditor::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    // Sections.
    auto *sectionsLabel = new QLabel(QStringLiteral("&Sections:"), client);
    sectionList = new QListWidget(client);
    sectionList->setObjectName(QStringLiteral("sectionList"));
    sectionList->setAccessibleName(QStringLiteral("Sections"));
    // The buddy lets the label's Alt key move focus to the list; the same holds for each label
    // below.
    sectionsLabel->setBuddy(sectionList);
    auto *titleLabel = new QLabel(QStringLiteral("&Title:"), client);
    titleBox = new QLineEdit(client);
    titleBox->setObjectName(QStringLiteral("titleBox"));
    titleBox->setAccessibleName(QStringLiteral("Section title"));
    titleLabel->setBuddy(titleBox);
    auto *languagesLabel = new QLabel(QStringLiteral("&Languages:"), client);
    languagesBox = new QLineEdit(client);
    languagesBox->setObjectName(QStringLiteral("languagesBox"));
    languagesBox->setAccessibleName(QStringLiteral("Languages of question and answer"));
    languagesBox->setToolTip(QStringLiteral("A language tag such as \"en\", or two such as \"ru/en\" for "
                                            "Russian questions with English answers"));
    languagesLabel->setBuddy(languagesBox);
    sectionProblem = problemLabel(client, "sectionProblem");
    addSectionButton = button(client, "addSectionButton", QStringLiteral("Add S&ection"),
        QStringLiteral("Adds a new section at the end"));
    deleteSectionButton = button(client, "deleteSectionButton", QStringLiteral("Delete Se&ction..."),
        QStringLiteral("Deletes the section and its questions"));
    sectionUpButton = button(
        client, "sectionUpButton", QStringLiteral("Section U&p"), QStringLiteral("Moves the section up"));
    sectionDownButton = button(client, "sectionDownButton", QStringLiteral("Section Do&wn"),
        QStringLiteral("Moves the section down"));

    // Questions.
    auto *searchLabel = new QLabel(QStringLiteral("Searc&h:"), client);
    searchBox = new QLineEdit(client);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setAccessibleName(QStringLiteral("Search the whole bank"));
    searchBox->setPlaceholderText(QStringLiteral("Search the whole bank"));
    searchBox->setClearButtonEnabled(true);
    searchLabel->setBuddy(searchBox);
    questionTable = new QTableView(client);
    questionTable->setObjectName(QStringLiteral("questionTable"));
    questionTable->setAccessibleName(QStringLiteral("Questions"));
    // Whole rows are selected, several at once, for Delete and Move to Section. Cells are never
    // edited in place: the text is edited in the boxes below.
    questionTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    questionTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    questionTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table instead of moving between cells, so the tab order set below holds.
    questionTable->setTabKeyNavigation(false);
    questionTable->setWordWrap(false);
    questionTable->verticalHeader()->hide();
    // Rows of one height: a table of 100,000 rows never measures each.
    questionTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One line of text plus 6 pixels.
    questionTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    questionTable->horizontalHeader()->setStretchLastSection(false);
    addQuestionButton = button(client, "addQuestionButton", QStringLiteral("&Add"),
        QStringLiteral("Adds a question at the end of the section"));
    insertQuestionButton = button(client, "insertQuestionButton", QStringLiteral("&Insert"),
        QStringLiteral("Inserts a question before the selected one"));
    duplicateQuestionButton = button(client, "duplicateQuestionButton", QStringLiteral("D&uplicate"),
        QStringLiteral("Adds a copy of the selected question after it"));
    deleteQuestionButton = button(client, "deleteQuestionButton", QStringLiteral("&Delete"),
        QStringLiteral("Deletes the selected questions"));
    questionUpButton = button(
        client, "questionUpButton", QStringLiteral("Move &Up"), QStringLiteral("Moves the question up"));
    questionDownButton = button(client, "questionDownButton", QStringLiteral("Move D&own"),
        QStringLiteral("Moves the question down"));
    moveToSectionButton = button(client, "moveToSectionButton", QStringLiteral("Move to Sectio&n"),
        QStringLiteral("Moves the selected questions to the end of another section"));
    auto *moveMenu = new QMenu(moveToSectionButton);
    moveMenu->setObjectName(QStringLiteral("moveToSectionMenu"));
    moveToSectionButton->setMenu(moveMenu);
    // Rebuilt each time the menu opens, so it lists the current titles. The section being worked
    // on is left out.
    connect(moveMenu, &QMenu::aboutToShow, this, [this, moveMenu] {
        moveMenu->clear();
        const int from = currentSection();
        for (int k = 0; edits_ && k < int(edits_->bank().sections.size()); ++k) {
            if (k == from)
                continue;
            QString title = edits_->bank().sections[std::size_t(k)].info.title;
            // "&" is doubled so a title holding one shows literally instead of becoming a
            // mnemonic.
            moveMenu->addAction(
                title.replace(u'&', QStringLiteral("&&")), this, [this, k] { moveQuestionsToSection(k); });
        }
    });

    auto *questionLabel = new QLabel(QStringLiteral("&Question:"), client);
    questionEdit = new QPlainTextEdit(client);
    questionEdit->setObjectName(QStringLiteral("questionEdit"));
    questionEdit->setAccessibleName(QStringLiteral("Question"));
    // Tab moves on to the next control instead of typing a tab character.
    questionEdit->setTabChangesFocus(true);
    questionLabel->setBuddy(questionEdit);
    questionProblem = problemLabel(client, "questionProblem");
    auto *answerLabel = new QLabel(QStringLiteral("Answe&r:"), client);
    answerEdit = new QPlainTextEdit(client);
    answerEdit->setObjectName(QStringLiteral("answerEdit"));
    answerEdit->setAccessibleName(QStringLiteral("Answer"));
    answerEdit->setTabChangesFocus(true);
    answerLabel->setBuddy(answerEdit);
    answerProblem = problemLabel(client, "answerProblem");
    // Undo is the window's, for every change alike: the editors keep none
    // of their own, and leave Ctrl+Z to the window.
    for (QPlainTextEdit *edit : { questionEdit, answerEdit }) {
        edit->setUndoRedoEnabled(false);
        edit->installEventFilter(this);
    }

    saveButton
        = button(client, "saveButton", QStringLiteral("&Save"), QStringLiteral("Writes the bank (Ctrl+S)"));
    closeButton = button(
        client, "closeButton", QStringLiteral("Close"), QStringLiteral("Closes the editor (Ctrl+W)"));
    statusLine = new QLabel(client);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setTextFormat(Qt::PlainText);

    // Layout.
    auto *left = new QWidget(client);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(sectionsLabel);
    leftLayout->addWidget(sectionList, 1);
    auto *fields = new QGridLayout;
    fields->addWidget(titleLabel, 0, 0);
    fields->addWidget(titleBox, 0, 1);
    fields->addWidget(languagesLabel, 1, 0);
    fields->addWidget(languagesBox, 1, 1);
    leftLayout->addLayout(fields);
    leftLayout->addWidget(sectionProblem);
    auto *sectionButtons = new QGridLayout;
    sectionButtons->addWidget(addSectionButton, 0, 0);
    sectionButtons->addWidget(deleteSectionButton, 0, 1);
    sectionButtons->addWidget(sectionUpButton, 1, 0);
    sectionButtons->addWidget(sectionDownButton, 1, 1);
    leftLayout->addLayout(sectionButtons);

    auto *right = new QWidget(client);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(searchBox, 1);
    rightLayout->addLayout(searchRow);
    rightLayout->addWidget(questionTable, 3);
    auto *questionButtons = new QHBoxLayout;
    for (QPushButton *b : { addQuestionButton, insertQuestionButton, duplicateQuestionButton,
             deleteQuestionButton, questionUpButton, questionDownButton, moveToSectionButton })
        questionButtons->addWidget(b);
    questionButtons->addStretch(1);
    rightLayout->addLayout(questionButtons);
    rightLayout->addWidget(questionLabel);
    rightLayout->addWidget(questionEdit, 1);
    rightLayout->addWidget(questionProblem);
    rightLayout->addWidget(answerLabel);
    rightLayout->addWidget(answerEdit, 1);
    rightLayout->addWidget(answerProblem);

    auto *splitter = new QSplitter(Qt::Horizontal, client);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setChildrenCollapsible(false);
    auto *outer = new QVBoxLayout(client);
    outer->addWidget(splitter, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(statusLine, 1);
    bottom->addWidget(saveButton);
    bottom->addWidget(closeButton);
    outer->addLayout(bottom);

    // Menus: File and Edit, with the keys every editor has.
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    // QKeySequence::Save is the platform's save key, Ctrl+S on most systems.
    saveEntry = fileMenu->addAction(QStringLiteral("&Save"), this, &QuestionEditor::save);
    saveEntry->setObjectName(QStringLiteral("saveEntry"));
    saveEntry->setShortcut(QKeySequence::Save);
    fileMenu->addSeparator();
    QAction *closeEntry = fileMenu->addAction(QStringLiteral("&Close"), this, &QWidget::close);
    closeEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QMenu *editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu->setObjectName(QStringLiteral("editMenu"));
    // Filled once the bank is read (the undo stack comes with it).
    (void)editMenu;

    // The order Tab takes: sections and their fields, the search, the
    // table and its buttons, the question and answer, Save and Close.
    QWidget *order[] = { sectionList, titleBox, languagesBox, addSectionButton, deleteSectionButton,
        sectionUpButton, sectionDownButton, searchBox, questionTable, addQuestionButton, insertQuestionButton,
        duplicateQuestionButton, deleteQuestionButton, questionUpButton, questionDownButton,
        moveToSectionButton, questionEdit, answerEdit, saveButton, closeButton };
    // Links each control to the next in the array.
    for (std::size_t k = 1; k < std::size(order); ++k)
        QWidget::setTabOrder(order[k - 1], order[k]);

    connect(addSectionButton, &QPushButton::clicked, this, &QuestionEditor::addSection);
    connect(deleteSectionButton, &QPushButton::clicked, this, &QuestionEditor::deleteSection);
    connect(sectionUpButton, &QPushButton::clicked, this, &QuestionEditor::moveSectionUp);
    connect(sectionDownButton, &QPushButton::clicked, this, &QuestionEditor::moveSectionDown);
    connect(addQuestionButton, &QPushButton::clicked, this, &QuestionEditor::addQuestion);
    connect(insertQuestionButton, &QPushButton::clicked, this, &QuestionEditor::insertQuestion);
    connect(duplicateQuestionButton, &QPushButton::clicked, this, &QuestionEditor::duplicateQuestion);
    connect(deleteQuestionButton, &QPushButton::clicked, this, &QuestionEditor::deleteQuestions);
    connect(questionUpButton, &QPushButton::clicked, this, &QuestionEditor::moveQuestionUp);
    connect(questionDownButton, &QPushButton::clicked, this, &QuestionEditor::moveQuestionDown);
    connect(saveButton, &QPushButton::clicked, this, &QuestionEditor::save);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // editingFinished comes on Enter or when focus leaves the box; the title is checked and stored
    // only then.
    connect(titleBox, &QLineEdit::editingFinished, this, &QuestionEditor::commitTitle);
    connect(languagesBox, &QLineEdit::editingFinished, this, &QuestionEditor::commitLanguages);
    connect(questionEdit, &QPlainTextEdit::textChanged, this, &QuestionEditor::onTextTyped);
    connect(answerEdit, &QPlainTextEdit::textChanged, this, &QuestionEditor::onTextTyped);
    // goTo and showSections set the current row themselves inside showing_, so this handler reacts
    // only to the user.
    connect(sectionList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (showing_ || !edits_ || row < 0)
            return;
        goTo(row, -1);
    });

    // Sized by the font, so it reads alike on a screen of any density.
    const QFontMetrics metrics = fontMetrics();
    // About 130 average characters wide and 42 lines tall.
    resize(metrics.averageCharWidth() * 130, metrics.height() * 42);
}

void QuestionEditor::bankRead(EditedBank bank, const QString &failure)
{
    // Closing deletes the window, so the editor does not stay open without a bank.
    if (!failure.isEmpty()) {
        statusLine->setText(failure);
        showMessage(this, failure);
        close();
        return;
    }
    // A child of the window, so it is deleted with it.
    edits_ = new BankEdits(std::move(bank), this);
    // Must come before any save: saveFinished uses this snapshot to map old IDs to identities.
    rememberIdentities();
    table_ = new QuestionTable(edits_, this);
    questionTable->setModel(table_);
    // The section column is shown only while a search spans the whole bank.
    questionTable->setColumnHidden(QuestionTable::SectionColumn, true);
    QHeaderView *header = questionTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int charWidth = fontMetrics().averageCharWidth();
    header->resizeSection(QuestionTable::SectionColumn, charWidth * 14);
    header->resizeSection(QuestionTable::NumberColumn, charWidth * 8);
    header->resizeSection(QuestionTable::QuestionColumn, charWidth * 40);
    header->resizeSection(QuestionTable::AnswerColumn, charWidth * 30);
    header->resizeSection(QuestionTable::KnownColumn, charWidth * 10);

    QMenu *editMenu = menuBar()->findChild<QMenu *>(QStringLiteral("editMenu"));
    // Actions made by the stack follow its undo text and its enabled state by themselves.
    undoEntry = edits_->undoStack()->createUndoAction(this, QStringLiteral("&Undo"));
    undoEntry->setObjectName(QStringLiteral("undoEntry"));
    // Ctrl+Z and Ctrl+Shift+Z are set explicitly; eventFilter keeps the text boxes from claiming
    // them.
    undoEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoEntry = edits_->undoStack()->createRedoAction(this, QStringLiteral("&Redo"));
    redoEntry->setObjectName(QStringLiteral("redoEntry"));
    redoEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    editMenu->addAction(undoEntry);
    editMenu->addAction(redoEntry);

    connect(edits_, &BankEdits::sectionsChanged, this, &QuestionEditor::showSections);
    connect(edits_, &BankEdits::changedAt, this, &QuestionEditor::onChangedAt);
    // Drives the "[*]" in the title: the window is modified whenever the stack is not at its clean
    // state.
    connect(edits_->undoStack(), &QUndoStack::cleanChanged, this,
        [this](bool clean) { setWindowModified(!clean); });
    connect(questionTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &QuestionEditor::onTableCurrentChanged);
    connect(questionTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &QuestionEditor::updateButtons);
    // The current question stays selected if the search still shows it; otherwise the first row is
    // selected, or nothing when no row matches.
    connect(searchBox, &QLineEdit::textChanged, this, [this](const QString &text) {
        const std::pair<int, int> keep = current_;
        table_->search(text);
        questionTable->setColumnHidden(QuestionTable::SectionColumn, !table_->searching());
        const int row = table_->rowOf(keep.first, keep.second);
        selectTableRow(row >= 0 ? row : (table_->rowCount() > 0 ? 0 : -1));
        statusLine->setText(table_->searching()
                ? QStringLiteral("%1 questions of the bank hold \"%2\".").arg(table_->rowCount()).arg(text)
                : QString());
    });

    centralWidget()->setEnabled(true);
    statusLine->clear();
    showSections();
    // The place's table is matched without regard to case. With no match, the first section is
    // used.
    int section = 0;
    for (int k = 0; k < int(edits_->bank().sections.size()); ++k) {
        if (edits_->bank().sections[std::size_t(k)].info.table.compare(
                place_.sectionTable, Qt::CaseInsensitive)
            == 0)
            section = k;
    }
    goTo(section, place_.questionRow);
    questionTable->setFocus();
    // Sent only once the window can be used, so the caller can tell a read bank apart from a
    // window still reading.
    emit ready();
}

void QuestionEditor::rememberIdentities()
{
    // Tables are keyed in lower case so the lookup in saveFinished ignores case. Questions made
    // here all share ID 0, so only the last of them is kept under that key.
    diskIdentities_.clear();
    for (const EditedSection &section : edits_->bank().sections) {
        QHash<qint64, QString> &ids = diskIdentities_[section.info.table.toLower()];
        ids.reserve(qsizetype(section.questions.size()));
        for (const EditedQuestion &q : section.questions)
            ids.insert(q.id, q.identity);
    }
}

int QuestionEditor::currentSection() const
{
    return table_ ? table_->section() : -1;
}

void QuestionEditor::goTo(int section, int question)
{
    // An out-of-range section, or no bank yet, leaves the view as it is.
    if (!edits_ || section < 0 || section >= int(edits_->bank().sections.size()))
        return;
    // The model switches first, so currentSection() already gives the new section. showing_ keeps
    // the list's signal from calling goTo again.
    table_->showSection(section);
    showing_ = true;
    sectionList->setCurrentRow(section);
    showing_ = false;
    showSectionFields();
    const int count = int(edits_->bank().sections[std::size_t(section)].questions.size());
    // Example: question -1 becomes 0, and question 50 in a section of 10 becomes 9. In an empty
    // section nothing is selected.
    const int wanted = count == 0 ? -1 : std::clamp(question < 0 ? 0 : question, 0, count - 1);
    int row = wanted < 0 ? -1 : table_->rowOf(section, wanted);
    if (row < 0 && table_->searching() && wanted >= 0) {
        // A question the search does not show: the search gives way.
        searchBox->clear();
        row = table_->rowOf(section, wanted);
    }
    selectTableRow(row);
}

void QuestionEditor::selectTableRow(int row)
{
    if (row < 0) {
        questionTable->selectionModel()->clear();
        // No row means no current question: the boxes empty and become disabled.
        current_ = { -1, -1 };
        showQuestion();
        return;
    }
    const QModelIndex index = table_->index(row, QuestionTable::QuestionColumn);
    // setCurrentIndex sends currentRowChanged only when the row changes. The direct call after it
    // covers a row that was already current.
    questionTable->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    questionTable->scrollTo(index);
    onTableCurrentChanged();
}

void QuestionEditor::onTableCurrentChanged()
{
    const QModelIndex index = questionTable->selectionModel()->currentIndex();
    // Maps the table row, which may be a search hit, to its section and its question within that
    // section.
    current_ = index.isValid() ? table_->questionAt(index.row()) : std::pair<int, int> { -1, -1 };
    if (current_.first >= 0 && current_.first != table_->section()) {
        // A search hit in another section: that section is the one worked on.
        table_->showSection(current_.first);
        showing_ = true;
        sectionList->setCurrentRow(current_.first);
        showing_ = false;
        showSectionFields();
    }
    showQuestion();
}

void QuestionEditor::showSections()
{
    showing_ = true;
    // The list is rebuilt whole, so the table's section is kept and reselected afterwards.
    // showing_ keeps this from reaching goTo.
    const int keep = table_->section();
    sectionList->clear();
    for (const EditedSection &section : edits_->bank().sections) {
        auto *item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(
            section.info.title, languagePairText(section.info.language, section.info.answerLanguage)));
        item->setToolTip(QStringLiteral("%1 questions").arg(section.questions.size()));
        sectionList->addItem(item);
    }
    sectionList->setCurrentRow(keep);
    showing_ = false;
    showSectionFields();
}

void QuestionEditor::showSectionFields()
{
    const int section = currentSection();
    const bool has = section >= 0 && section < int(edits_->bank().sections.size());
    // With no section, the boxes are emptied with a default SectionInfo.
    const SectionInfo info = has ? edits_->bank().sections[std::size_t(section)].info : SectionInfo {};
    titleBox->setText(info.title);
    languagesBox->setText(has ? languagePairText(info.language, info.answerLanguage) : QString());
    // A problem shown for an earlier section does not carry over.
    showProblem(sectionProblem, titleBox, {});
    updateButtons();
}

void QuestionEditor::showQuestion()
{
    // setPlainText sends textChanged; showing_ keeps onTextTyped from recording that as an edit.
    showing_ = true;
    const auto [s, k] = current_;
    const bool has = s >= 0;
    const EditedQuestion *q
        = has ? &edits_->bank().sections[std::size_t(s)].questions[std::size_t(k)] : nullptr;
    // Text is replaced only when it differs. After each keystroke the edit comes back through
    // changedAt, and resetting the same text would move the cursor.
    if (questionEdit->toPlainText() != (q ? q->question : QString()))
        questionEdit->setPlainText(q ? q->question : QString());
    if (answerEdit->toPlainText() != (q ? q->answer : QString()))
        answerEdit->setPlainText(q ? q->answer : QString());
    questionEdit->setEnabled(has);
    answerEdit->setEnabled(has);
    showProblem(questionProblem, questionEdit, q ? editor::questionProblem(q->question) : QString());
    showProblem(answerProblem, answerEdit, q ? editor::answerProblem(q->answer) : QString());
    showing_ = false;
    updateButtons();
}

void QuestionEditor::updateButtons()
{
    if (!edits_)
        return;
    const int sections = int(edits_->bank().sections.size());
    const int section = currentSection();
    const int count = section >= 0 && section < sections
        ? int(edits_->bank().sections[std::size_t(section)].questions.size())
        : 0;
    const bool has = current_.first >= 0;
    // A bank keeps at least one section, so deleting needs two or more.
    deleteSectionButton->setEnabled(sections > 1);
    sectionUpButton->setEnabled(section > 0);
    sectionDownButton->setEnabled(section >= 0 && section + 1 < sections);
    addQuestionButton->setEnabled(section >= 0);
    insertQuestionButton->setEnabled(section >= 0);
    duplicateQuestionButton->setEnabled(has);
    deleteQuestionButton->setEnabled(has);
    // Up and down stop at the ends of the section the current question is in.
    questionUpButton->setEnabled(has && current_.second > 0);
    questionDownButton->setEnabled(has && current_.second + 1 < count);
    moveToSectionButton->setEnabled(has && sections > 1);
}

void QuestionEditor::onTextTyped()
{
    // Ignores text set by the window itself, and typing when no question is current.
    if (showing_ || !edits_ || current_.first < 0)
        return;
    const QString question = questionEdit->toPlainText();
    const QString answer = answerEdit->toPlainText();
    // The problem is shown but the edit is still recorded. The text stays as typed in the bank,
    // and a save refuses to write until it is put right.
    showProblem(questionProblem, questionEdit, editor::questionProblem(question));
    showProblem(answerProblem, answerEdit, editor::answerProblem(answer));
    // Both fields go together; BankEdits joins consecutive edits of one question into a single
    // undo step.
    edits_->editQuestion(current_.first, current_.second, question, answer);
}

void QuestionEditor::onChangedAt(int section, int question)
{
    goTo(section, question);
}

std::vector<int> QuestionEditor::selectedQuestions(int *section) const
{
    std::vector<int> rows;
    *section = current_.first;
    if (current_.first < 0)
        return rows;
    // The selected rows of the current question's section.
    for (const QModelIndex &index : questionTable->selectionModel()->selectedRows()) {
        const auto [s, k] = table_->questionAt(index.row());
        if (s == current_.first)
            rows.push_back(k);
    }
    // With no selected row in that section, the current question alone is used.
    if (rows.empty())
        rows.push_back(current_.second);
    return rows;
}

void QuestionEditor::addQuestion()
{
    const int section = currentSection();
    if (!edits_ || section < 0)
        return;
    // The search is cleared so the new question, at the end of the section, is in the table to be
    // shown.
    searchBox->clear();
    edits_->insertNewQuestion(section, int(edits_->bank().sections[std::size_t(section)].questions.size()));
    questionEdit->setFocus();
}

void QuestionEditor::insertQuestion()
{
    const int section = currentSection();
    if (!edits_ || section < 0)
        return;
    // Inserts before the current question, or at the top when the current question lies in another
    // section or there is none.
    const int at = current_.first == section ? current_.second : 0;
    searchBox->clear();
    edits_->insertNewQuestion(section, at);
    questionEdit->setFocus();
}

void QuestionEditor::duplicateQuestion()
{
    if (edits_ && current_.first >= 0)
        edits_->duplicateQuestion(current_.first, current_.second);
}

void QuestionEditor::deleteQuestions()
{
    int section = -1;
    std::vector<int> rows = selectedQuestions(&section);
    if (edits_ && section >= 0)
        edits_->removeQuestions(section, std::move(rows));
}

void QuestionEditor::moveQuestionUp()
{
    if (edits_ && current_.first >= 0)
        edits_->moveQuestion(current_.first, current_.second, current_.second - 1);
}

void QuestionEditor::moveQuestionDown()
{
    if (edits_ && current_.first >= 0)
        edits_->moveQuestion(current_.first, current_.second, current_.second + 1);
}

void QuestionEditor::moveQuestionsToSection(int target)
{
    int section = -1;
    std::vector<int> rows = selectedQuestions(&section);
    if (edits_ && section >= 0 && target >= 0 && target < int(edits_->bank().sections.size()))
        edits_->moveQuestionsToSection(section, std::move(rows), target);
}

void QuestionEditor::addSection()
{
    if (!edits_)
        return;
    // Takes the first free title: "New Section", then "New Section 2", "New Section 3" and so on.
    // Section -1 checks the title against every section.
    QString title = QStringLiteral("New Section");
    for (int n = 2; !titleProblem(edits_->bank(), -1, title).isEmpty(); ++n)
        title = QStringLiteral("New Section %1").arg(n);
    const int current = currentSection();
    // The question language is copied from the section being worked on, or is "en" in an empty
    // bank. The answer language keeps SectionInfo's default.
    const QString language
        = current >= 0 ? edits_->bank().sections[std::size_t(current)].info.language : QStringLiteral("en");
    edits_->addSection(SectionInfo { freeSectionTable(edits_->bank()), title, language });
    titleBox->setFocus();
    titleBox->selectAll();
}

void QuestionEditor::deleteSection()
{
    const int section = currentSection();
    // The last section cannot be deleted, as in updateButtons.
    if (!edits_ || section < 0 || edits_->bank().sections.size() < 2)
        return;
    const EditedSection &s = edits_->bank().sections[std::size_t(section)];
    const int count = int(s.questions.size());
    const int graded = questionsWithProgress(s);
    // Example: a section "Verbs" holding one graded question reads "It holds 1 question, 1 of them
    // with progress."
    const QString text
        = QStringLiteral("Delete the section \"%1\"?\nIt holds %2 %3, %4 of them with progress.")
              .arg(s.info.title)
              .arg(count)
              .arg(count == 1 ? QStringLiteral("question") : QStringLiteral("questions"))
              .arg(graded);
    // Any answer but the first choice keeps the section.
    if (askChoice(this, text, { QStringLiteral("Delete"), QStringLiteral("Cancel") }) != 0)
        return;
    edits_->removeSection(section);
}

void QuestionEditor::moveSectionUp()
{
    const int section = currentSection();
    if (edits_ && section > 0)
        edits_->moveSection(section, section - 1);
}

void QuestionEditor::moveSectionDown()
{
    const int section = currentSection();
    if (edits_ && section >= 0)
        edits_->moveSection(section, section + 1);
}

void QuestionEditor::commitTitle()
{
    const int section = currentSection();
    if (!edits_ || section < 0)
        return;
    const QString problem = titleProblem(edits_->bank(), section, titleBox->text());
    showProblem(sectionProblem, titleBox, problem);
    // An invalid title is shown and not stored, so the box holds it until it is corrected.
    if (!problem.isEmpty())
        return;
    SectionInfo info = edits_->bank().sections[std::size_t(section)].info;
    // Titles are stored trimmed, as titleProblem compared them.
    info.title = titleBox->text().trimmed();
    edits_->setSectionInfo(section, info, QStringLiteral("Rename Section"));
}

void QuestionEditor::commitLanguages()
{
    const int section = currentSection();
    if (!edits_ || section < 0)
        return;
    const QString problem = languagesProblem(languagesBox->text());
    showProblem(sectionProblem, languagesBox, problem);
    if (!problem.isEmpty())
        return;
    SectionInfo info = edits_->bank().sections[std::size_t(section)].info;
    // Fills the section's languages; the same text has just passed languagesProblem.
    parseLanguagePair(languagesBox->text().trimmed(), &info.language, &info.answerLanguage);
    edits_->setSectionInfo(section, info, QStringLiteral("Languages"));
}

bool QuestionEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The editors' own Ctrl+Z would take the key from the window's undo.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // QKeySequence::Redo can be another key, such as Ctrl+Y, so the window's own redo key is
        // checked too. Ignoring the override leaves the key to the window's shortcut, and
        // returning true keeps the box from seeing it.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
            || key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z)) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void QuestionEditor::save()
{
    if (!edits_ || isSaving())
        return;
    // A title or languages being typed count as typed.
    commitTitle();
    commitLanguages();
    // Writing stops at the first question that could not be written, so nothing is started while
    // one exists.
    const QString problem = firstUnwritableQuestion(edits_->bank());
    if (!problem.isEmpty()) {
        showMessage(this, QStringLiteral("\"%1\" was not saved.\n%2").arg(shownName(file_), problem));
        return;
    }
    QString target = file_;
    // The bank that ships with the program is never written. The save goes to a new file in the
    // user's bank folder instead.
    if (isBundled(target)) {
        const QString text
            = QStringLiteral("The question bank that comes with the program is never changed.\n"
                             "Save your questions as a bank of your own in \"%1\"?")
                  .arg(shownName(decks::userBankFolder()));
        if (askChoice(this, text, { QStringLiteral("Save As..."), QStringLiteral("Cancel") }) != 0)
            return;
        target = decks::newImportedBankPath(target);
        // An empty path means the folder could not be made.
        if (target.isEmpty()) {
            showMessage(this,
                QStringLiteral("Cannot create the folder \"%1\" for your questions.")
                    .arg(shownName(decks::userBankFolder())));
            return;
        }
    }
    startSave(target, {});
}

void QuestionEditor::startSave(const QString &target, std::function<void()> then)
{
    // Snapshot taken on the window's thread: the writer reads only `run`, never the bank that the
    // window holds.
    run_ = std::make_shared<SaveRun>();
    run_->target = target;
    run_->source = file_;
    run_->password = place_.password;
    run_->identity = edits_->bank().identity;
    run_->sections = sectionsToWrite(edits_->bank());
    for (const BankSection &s : run_->sections)
        run_->total += qint64(s.questions.size());
    run_->then = std::move(then);
    // The window and menus stay disabled until saveFinished, so the bank cannot change during the
    // write.
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
    statusLine->setText(QStringLiteral("Saving \"%1\"...").arg(shownName(target)));

    auto *dialog = new QProgressDialog(this);
    dialog->setObjectName(QStringLiteral("saveProgress"));
    dialog->setWindowTitle(QStringLiteral("Save Questions"));
    auto *label = new QLabel(dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    dialog->setLabel(label);
    dialog->setLabelText(QStringLiteral("Saving \"%1\"...").arg(shownName(target)));
    dialog->setAccessibleName(QStringLiteral("Save Questions"));
    dialog->setAccessibleDescription(dialog->labelText());
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelSaveButton"));
    dialog->setCancelButton(cancel);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // QProgressDialog counts in int, so the range stops at INT_MAX. The timer clamps the value the
    // same way.
    dialog->setRange(0, int(std::min<qint64>(run_->total, INT_MAX)));
    // A save that ends within 400 ms never shows the dialog.
    dialog->setMinimumDuration(kProgressDelayMs);
    dialog->setValue(0);
    // Without the default cancel, the dialog stays up after Cancel. The flag below makes the
    // writer stop, and saveFinished closes the dialog.
    disconnect(dialog, &QProgressDialog::canceled, dialog, &QProgressDialog::cancel);
    // Each lambda holds its own reference, so the run outlives run_ being moved out in
    // saveFinished.
    std::shared_ptr<SaveRun> run = run_;
    connect(dialog, &QProgressDialog::canceled, this, [run, cancel] {
        run->cancelled = true;
        cancel->setEnabled(false);
    });
    progress_ = dialog;
    run_->timer = new QTimer(this);
    run_->timer->setInterval(kProgressMs);
    // The timer polls the atomic count on the window's thread, so the writer never touches a
    // widget.
    connect(run_->timer, &QTimer::timeout, this, [this, run] {
        if (progress_)
            progress_->setValue(int(std::min<qint64>(run->written.load(), progress_->maximum())));
    });
    run_->timer->start();

    saveThread_ = QThread::create([run] {
        try {
            // How progress knew the bank before: a bank without metadata by
            // its content, which the save changes.
            const QString before = [&] {
                // The source is read before writeBank: when the target is the source file, the
                // write replaces it.
                const auto source = QuestionBank::open(run->source, run->password);
                return learning::bankIdentity(
                    run->source, source->info().described ? source->info().identity : QString());
            }();
            writeBank(run->target, run->password, run->sections, run->identity, [run] {
                ++run->written;
                return run->cancelled.load();
            });
            // Set before progress is updated, so a progress failure still counts as a finished
            // save.
            run->done = true;
            run->progressProblem = keepProgressWithSavedBank(learning::ProgressStore::defaultPath(), before,
                learning::bankIdentity(run->target, QUuid(run->identity).toString(QUuid::WithoutBraces)),
                run->sections);
        } catch (const AppError &e) {
            // A cancel ends with neither done nor failure, and no message is shown.
            if (e.number() != err::Cancelled)
                run->failure = e.description();
        }
    });
    connect(saveThread_, &QThread::finished, this, &QuestionEditor::saveFinished);
    saveThread_->start();
}

void QuestionEditor::saveFinished()
{
    // Moving run_ out ends the save as far as isSaving() is concerned, before any message box
    // opens.
    std::shared_ptr<SaveRun> run = std::move(run_);
    saveThread_->deleteLater();
    saveThread_ = nullptr;
    run->timer->stop();
    run->timer->deleteLater();
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
    }
    centralWidget()->setEnabled(true);
    menuBar()->setEnabled(true);
    statusLine->clear();
    // Failed or cancelled: the stack stays unclean, so the changes remain unsaved.
    if (!run->done) {
        if (!run->failure.isEmpty())
            showMessage(this,
                QStringLiteral("Your questions were not saved; \"%1\" is as it was.\n%2")
                    .arg(shownName(run->target), run->failure));
        emit saveEnded(false);
        return;
    }
    // What the quiz read before this save, to find its place again.
    const QHash<QString, QHash<qint64, QString>> before = std::move(diskIdentities_);
    // A bundled bank saved elsewhere is worked on from its new file from now on.
    file_ = run->target;
    // Questions take the IDs they were written with, and the stack becomes clean.
    edits_->markSaved(run->sections);
    // Taken again from the saved bank, so the next save maps the IDs that exist now.
    rememberIdentities();
    setWindowTitle(QStringLiteral("%1 - %2[*]").arg(kTitle, QFileInfo(file_).fileName()));
    statusLine->setText(QStringLiteral("Saved \"%1\".").arg(shownName(file_)));
    if (!run->progressProblem.isEmpty())
        showMessage(this,
            QStringLiteral("Your questions were saved in \"%1\", but your progress could not follow them.\n%2")
                .arg(shownName(file_), run->progressProblem));
    if (saved_) {
        const std::vector<BankSection> &written = run->sections;
        // Finds where a question now stands in the written bank, as a row index or -1. The
        // identity is used when the caller has one; otherwise the identity is looked up from the
        // table and the ID before the save. Example: table "Verbs", ID "12" and no identity give
        // the identity saved under "verbs"/12, then its row in "Verbs".
        saved_(file_, [before, &written](const QString &table, const QString &id, const QString &identity) {
            QString wanted = identity;
            if (wanted.isEmpty())
                wanted = before.value(table.toLower()).value(id.toLongLong());
            for (const BankSection &section : written) {
                if (section.table.compare(table, Qt::CaseInsensitive) != 0)
                    continue;
                for (std::size_t k = 0; k < section.questions.size(); ++k) {
                    if (section.questions[k].identity == wanted)
                        return int(k);
                }
            }
            return -1;
        });
    }
    emit saveEnded(true);
    // Runs only after a save that was written.
    if (run->then)
        run->then();
}

void QuestionEditor::closeEvent(QCloseEvent *event)
{
    // A close during a save is refused; the window closes once the writer ends and the user closes
    // again.
    if (isSaving()) {
        event->ignore();
        return;
    }
    if (edits_ && edits_->isModified()) {
        const int choice
            = askChoice(this, QStringLiteral("Save the changes to \"%1\"?").arg(shownName(file_)),
                { QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel") });
        // Choice 0 is Save and choice 1 is Discard; anything else cancels.
        if (choice == 1) {
            event->accept();
            return;
        }
        event->ignore();
        if (choice == 0) {
            // Closes once the bank is written; a failed save keeps the window.
            const QMetaObject::Connection closing = connect(
                this, &QuestionEditor::saveEnded, this,
                [this](bool written) {
                    if (written)
                        QTimer::singleShot(0, this, &QWidget::close);
                },
                Qt::SingleShotConnection);
            save();
            // When the save never started (a question that cannot be written, or Save As
            // declined), the pending close is dropped, so a later save does not close the window.
            if (!isSaving())
                disconnect(closing);
        }
        return;
    }
    event->accept();
}

QuestionEditor *openQuestionEditor(const EditorPlace &place, BankSaved saved)
{
    // One editor at a time. QPointer becomes null once the window deletes itself on close.
    static QPointer<QuestionEditor> open;
    if (open) {
        // The same bank, already read, moves to the requested section. A different bank, or one
        // still reading, is only raised, and `saved` is not used.
        if (open->bankFile() == place.bankFile && open->isReady()) {
            for (int k = 0; k < int(open->edits()->bank().sections.size()); ++k) {
                if (open->edits()->bank().sections[std::size_t(k)].info.table.compare(
                        place.sectionTable, Qt::CaseInsensitive)
                    == 0)
                    open->goTo(k, place.questionRow);
            }
        }
    } else {
        open = new QuestionEditor(place, std::move(saved));
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

} // namespace parlova::editor
