/*
 * Builds and drives the quiz window. The constructor places every control from twip positions,
 * binds the number, question and answer boxes to the store's cursor and wires each control to a
 * handler; runLoadSequence then sets the tiled background, picks the bank, asks for a character
 * and opens the store. Each moving command (a section, Previous, Next, the go-to list, auto-next)
 * moves the cursor, whose binding refreshes the boxes, and then speaks the new box text through
 * speak or speakOrNote, both ending in say. The speech language follows the open section kept in
 * section_, and speakSide switches it only for the one text it speaks. speechMissed_ gathers
 * speech that had no character during one command, so tellMissingCharacter shows a single message.
 */
#include "quiz/quiz_window.h"

#include "access/preferences.h"
#include "access/windows.h"
#include "bank/question_bank.h"
#include "decks/bank_menu.h"
#include "decks/bank_versions.h"
#include "decks/import_job.h"
#include "decks/user_banks.h"
#include "learning/history_import.h"
#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "learning/progress_sync.h"
#include "learning/study.h"
#include "platform/colors.h"
#include "platform/errors.h"
#include "platform/fitted_text.h"
#include "platform/fonts.h"
#include "platform/form_layout.h"
#include "platform/message_box.h"
#include "platform/metrics.h"
#include "platform/program_folder.h"
#include "platform/system_dir.h"
#include "platform/textbox.h"
#include "platform/web_links.h"
#include "platform/window_registry.h"
#include "quiz/bank_export_source.h"
#include "quiz/move_on.h"
#include "quiz/picture_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace parlova {

namespace {

// The client area's size in twips; the constructor converts it to pixels and adds the menu bar's
// height for the window.
constexpr int kClientWidth = 10935;
constexpr int kClientHeight = 6960;

// Every control's place in twips, in its window or its frame.
constexpr ControlPlace kLayout[] = {
    { "titleBox", 1935, 360, 5790, 570 },
    { "sectionBox", 270, 1380, 1320, 420 },
    { "questionLabel", 3330, 1380, 1485, 420 },
    { "questionNumber", 4800, 1380, 525, 420 },
    { "questionText", 255, 1830, 8000, 2000 },
    { "answerText", 240, 3960, 8000, 2000 },
    { "previousButton", 420, 6300, 2160, 600 },
    { "answerButton", 3660, 6300, 2025, 600 },
    { "nextButton", 6720, 6315, 1530, 600 },
    { "exitButton", 9120, 6270, 1140, 645 },
    { "optionsFrame", 8385, 60, 2430, 6180 },
    // In optionsFrame.
    { "sectionsPanel", 255, 300, 1950, 1605 },
    { "characterPanel", 255, 2010, 1950, 2415 },
    { "switchesPanel", 270, 4560, 1935, 1455 },
    // In sectionsPanel.
    { "sectionButton1", 150, 90, 1700, 315 },
    { "sectionButton2", 150, 450, 1700, 315 },
    { "sectionButton3", 165, 825, 1700, 315 },
    { "sectionButton4", 165, 1200, 1700, 315 },
    // In characterPanel.
    { "hideCharacterOption", 120, 15, 240, 285 },
    { "hideCharacterLabel", 480, 30, 1065, 330 },
    { "showCharacterOption", 120, 360, 210, 315 },
    { "showCharacterLabel", 480, 360, 1245, 225 },
    { "selectCharacterButton", 120, 705, 1700, 315 },
    { "fontsColorsButton", 135, 1065, 1700, 315 },
    { "wallpaperButton", 135, 1425, 1700, 315 },
    { "goToLabel", 285, 1800, 1335, 225 },
    { "goToList", 120, 2040, 1700, 315 },
    // In switchesPanel.
    { "switchesLabel", 270, 60, 1455, 285 },
    { "balloonBox", 120, 360, 1680, 225 },
    { "showAnswersBox", 120, 720, 1755, 255 },
    { "autoNextBox", 120, 1095, 1665, 210 },
};

// Colour values in the form colorFromValue and the textbox colour setters take; the kSys ones
// combine kSystemColorFlag with an index.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kSysWindow = kSystemColorFlag | 5;
constexpr std::uint32_t kSysWindowFrame = kSystemColorFlag | 6;
constexpr std::uint32_t kSysButtonFace = kSystemColorFlag | 15;
constexpr std::uint32_t kSysButtonText = kSystemColorFlag | 18;

// The one id under which a character is loaded, looked up and unloaded, so each new choice
// replaces the character held before.
const QString kCharacterId = QStringLiteral("CharacterID");
const QString kTitle = QStringLiteral("Talking Parlova 1.0");
// Appended to the character's name to make the window title once a character loads.
const QString kPreviewerSuffix = QStringLiteral(" - Microsoft Character Animation Previewer");
const QString kWelcome = QStringLiteral("Welcome to the Parlova, Please select a Section to start.");
const QString kWrapMessage = QStringLiteral(
    "Well done, you have completed quiz in this section, I will now start back at question 1");
// The two styles the Show Balloon box sets; applyBalloonChoice reads only kBalloonOnBit of a
// character's own style.
constexpr std::uint32_t kBalloonOff = 35389444; // 0x021C0004
constexpr std::uint32_t kBalloonOn = 35389455; // 0x021C000F
constexpr std::uint32_t kBalloonOnBit = 0x1;
// The go-to list length and the auto-next wrap point for the classic sections; named sections use
// the store's count instead.
constexpr int kQuestionsPerSection = 40;
constexpr int kTimerInterval = 30000;

// A centred single-line box whose colours go through the textbox setters, taking the same values
// as the rest of the form.
QLineEdit *makeLineBox(
    QWidget *parent, const char *name, std::uint32_t fore, std::uint32_t back, const QFont &font)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAlignment(Qt::AlignCenter);
    box->setFont(font);
    textbox::setForeColor(box, fore);
    textbox::setBackColor(box, back);
    return box;
}

// The question and answer boxes: read-only, with a vertical scroll bar shown always and lines
// wrapped at the box's width, in 14.25-point regular Arial, black on white.
QPlainTextEdit *makeTextBox(QWidget *parent, const char *name)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The arrow, not the text cursor, over the question and the answer.
    box->viewport()->setCursor(Qt::ArrowCursor);
    textbox::setFontName(box, QStringLiteral("Arial"));
    // After textbox::setFontName records the name, the families familiesFor gives for Arial are
    // also set on the widget's own font.
    QFont font = box->font();
    font.setFamilies(familiesFor(QStringLiteral("Arial")));
    box->setFont(font);
    textbox::setFontSize(box, 14.25);
    textbox::setFontBold(box, false);
    textbox::setFontItalic(box, false);
    textbox::setBackColor(box, kWhite);
    textbox::setForeColor(box, kBlack);
    return box;
}

// The classic look of the panels inside the options frame.
QPalette panelPalette()
{
    // Only the Active and Inactive groups change; the Disabled group keeps the application
    // palette's colours.
    QPalette palette = QGuiApplication::palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, colorFromValue(kSysButtonFace));
        palette.setColor(group, QPalette::Button, colorFromValue(kSysButtonFace));
        palette.setColor(group, QPalette::WindowText, colorFromValue(kSysButtonText));
        palette.setColor(group, QPalette::ButtonText, colorFromValue(kSysButtonText));
        palette.setColor(group, QPalette::Text, colorFromValue(kSysButtonText));
        palette.setColor(group, QPalette::Base, colorFromValue(kWhite));
    }
    return palette;
}

QFrame *makePanel(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setPalette(panelPalette());
    frame->setAutoFillBackground(true);
    frame->setFont(sansSerif(8.25, false));
    return frame;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// Widens a control to its size hint, never past its parent's right edge and never narrower than it
// is: e.g. a 70-pixel label at x 30 in a 120-pixel panel with a 100-pixel hint gets min(100, 90) =
// 90.
void growToFit(QWidget *control)
{
    const int room = control->parentWidget()->width() - control->x();
    const int wanted = qMin(control->sizeHint().width(), room);
    if (wanted > control->width())
        control->resize(wanted, control->height());
}

// The area below the menu bar: the window's client area, tiled.
class ClientArea final : public QWidget {
public:
    ClientArea(QWidget *parent, std::function<void(QPainter &)> paint)
        : QWidget(parent)
        , paint_(std::move(paint))
    {
    }

protected:
    // Every paint is handed to the window's paintClient, which draws the tiled background onto
    // this widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paint_(painter);
    }

private:
    std::function<void(QPainter &)> paint_;
};

// Only a pick from the list moves the quiz: Enter in the go-to box's text
// does nothing.
class IgnoreEnter final : public QObject {
public:
    using QObject::QObject;

protected:
    // Both event types are checked, but only the key press is filtered out; the shortcut override
    // passes through as usual, and every other key reaches the line edit.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return event->type() == QEvent::KeyPress;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Only a pick from the list moves the quiz: a wheel turned over the closed
// box does not step through the numbers. The open list still scrolls.
class IgnoreWheel final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The wheel event is marked ignored and consumed here, so the closed box never sees it;
        // the filter sits on the combo box, not its popup, which is why the open list still
        // scrolls.
        if (event->type() == QEvent::Wheel) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A character that cannot be opened: the file in the first line, why in the
// next, as the reader has it.
QString characterErrorMessage(const QString &file, const std::exception &e)
{
    // The cause is taken from the most specific type available: a character-file refusal's cause,
    // then an application error's description, then what().
    QString cause;
    if (const auto *refused = dynamic_cast<const CharacterFileError *>(&e))
        cause = refused->cause();
    else if (const auto *app = dynamic_cast<const AppError *>(&e))
        cause = app->description();
    else
        cause = QString::fromUtf8(e.what());
    QString message = QStringLiteral("There was an error opening the file ") + file;
    cause = cause.trimmed();
    if (cause.isEmpty())
        return message;
    // The cause is made a sentence: e.g. " file not found " becomes "File not found." on the
    // second line.
    cause[0] = cause[0].toUpper();
    if (!cause.endsWith(QLatin1Char('.')))
        cause += QLatin1Char('.');
    return message + QLatin1Char('\n') + cause;
}

// The review history an import brought (decks), kept in the learner's
// progress (learning), on the import's worker: lines for its report.
QStringList keepImportedHistory(const decks::ImportReport &report, const decks::ImportControl &control)
{
    // An import without grades opens no progress store and adds no lines to the report.
    if (report.history.grades.empty())
        return {};
    // Only AppError becomes a report line; cancellation is polled through control while the
    // history is kept.
    try {
        const std::unique_ptr<learning::ProgressStore> store
            = learning::ProgressStore::open(learning::ProgressStore::defaultPath());
        // The section pointers point into report, which stays alive for the whole keepHistory
        // call.
        std::vector<const BankSection *> sections;
        for (const decks::ImportedSection &s : report.sections)
            sections.push_back(&s.section);
        std::vector<learning::HistoryGrade> grades;
        grades.reserve(report.history.grades.size());
        for (const decks::ImportedGrade &g : report.history.grades)
            grades.push_back({ g.question, g.timeMs, fsrs::Rating(g.rating), g.intervalDays });
        return learning::keepHistory(*store, learning::bankIdentity(report.bank, report.bankIdentity),
            sections, std::move(grades), learning::StudySettings::load().scheduler(),
            [&control] { return control.cancelled(); })
            .lines();
    } catch (const AppError &e) {
        return { QStringLiteral("The review history was not kept: ") + e.description() };
    }
}

} // namespace

QString noCharacterMessage()
{
    return QStringLiteral(
        "No character is loaded, so nothing can be spoken. Click \"Select Agent\" to choose a character.");
}

// Emits clicked only for a left-button release inside the label, so moving off the label before
// releasing clicks nothing.
void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

QuizWindow::QuizWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("quiz"));
    setWindowTitle(kTitle);
    // Resizable, without a maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The client area draws through paintClient, so the tiles are kept in the window's background_
    // rather than in the widget.
    client_ = new ClientArea(this, [this](QPainter &painter) { paintClient(painter); });
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);
    QPalette windowPalette = client_->palette();
    windowPalette.setColor(QPalette::Window, colorFromValue(kSysButtonFace));
    client_->setPalette(windowPalette);
    client_->setAutoFillBackground(true);
    client_->setFont(sansSerif(8.25, false));

    // Menus.
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Zentra BrainDumps Search"), this, &QuizWindow::openBrainDumpsSearch);
    file->addAction(QStringLiteral("Zentra Book"), this, &QuizWindow::openZentraBook);
    file->addSeparator();
    // Keyed as the window reads its banks: with the password of its connect string.
    bankMenu_ = new decks::BankMenu(
        file, this, [this] { return connectPassword(questions.connectString).value_or(QString()); },
        [this](const QString &bank) { return openBank(bank); });
    // "Export Questions...": the open bank, with the learner's progress when asked.
    bankMenu_->enableExport([this] { return questions.bankFile; },
        [](const QString &file, const QString &password, bool withProgress, decks::ExportControl &control) {
            return readBankForExport(
                file, password, withProgress ? learning::ProgressStore::defaultPath() : QString(), &control);
        });
    editQuestionsEntry
        = file->addAction(QStringLiteral("Edit Questions..."), this, &QuizWindow::editQuestions);
    editQuestionsEntry->setObjectName(QStringLiteral("editQuestionsEntry"));
    editQuestionsEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    sectionMenu = menuBar()->addMenu(QStringLiteral("Section"));
    sectionMenu->setObjectName(QStringLiteral("sectionMenu"));
    QMenu *study = menuBar()->addMenu(QStringLiteral("Study"));
    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("About"), this, &QuizWindow::openAbout);
    // Added after Help exists, so an Options menu made here goes just before Help.
    stopSpeakingEntry = addStopSpeakingEntry(menuBar());

    // Controls directly on the window.
    titleBox = makeLineBox(client_, "titleBox", kWhite, kBlack, sansSerif(13.5, true));
    titleBox->setFrame(false);
    titleBox->setText(kTitle);
    sectionBox = makeLineBox(client_, "sectionBox", kWhite, kSysWindowFrame, sansSerif(12, true));
    sectionBox->setText(QStringLiteral("Section A"));
    questionLabel = makeLineBox(client_, "questionLabel", kWhite, kSysWindowFrame, sansSerif(12, true));
    questionLabel->setText(QStringLiteral("Question:"));
    questionNumber = makeLineBox(client_, "questionNumber", kRed, kSysWindowFrame, sansSerif(12, true));
    // The number comes from the store and only from it.
    questionNumber->setReadOnly(true);
    questionText = makeTextBox(client_, "questionText");
    answerText = makeTextBox(client_, "answerText");

    previousButton = new PictureButton(QStringLiteral("Previous"), client_);
    previousButton->setObjectName(QStringLiteral("previousButton"));
    answerButton = new PictureButton(QStringLiteral("Answer"), client_);
    answerButton->setObjectName(QStringLiteral("answerButton"));
    nextButton = new PictureButton(QStringLiteral("Next"), client_);
    nextButton->setObjectName(QStringLiteral("nextButton"));
    exitButton = new PictureButton(QStringLiteral("Exit"), client_);
    exitButton->setObjectName(QStringLiteral("exitButton"));

    // The options panel.
    optionsFrame = new QGroupBox(QStringLiteral("Options"), client_);
    optionsFrame->setObjectName(QStringLiteral("optionsFrame"));
    optionsFrame->setFont(sansSerif(9.75, true));
    QPalette optionsPalette = optionsFrame->palette();
    optionsPalette.setColor(QPalette::Window, colorFromValue(kSysWindowFrame));
    optionsPalette.setColor(QPalette::WindowText, colorFromValue(kSysWindow));
    optionsFrame->setPalette(optionsPalette);
    optionsFrame->setAutoFillBackground(true);

    sectionsPanel = makePanel(optionsFrame, "sectionsPanel");
    // Default captions; showBankSections replaces them, and hides buttons, from the open bank.
    sectionButtons[0] = makeButton(sectionsPanel, "sectionButton1", QStringLiteral("Section A"));
    sectionButtons[1] = makeButton(sectionsPanel, "sectionButton2", QStringLiteral("Section B"));
    sectionButtons[2] = makeButton(sectionsPanel, "sectionButton3", QStringLiteral("Section C"));
    sectionButtons[3] = makeButton(sectionsPanel, "sectionButton4", QStringLiteral("Section D"));

    characterPanel = makePanel(optionsFrame, "characterPanel");
    hideCharacterOption = new QRadioButton(characterPanel);
    hideCharacterOption->setObjectName(QStringLiteral("hideCharacterOption"));
    hideCharacterLabel = new ClickableLabel(QStringLiteral("Hide Character"), characterPanel);
    hideCharacterLabel->setObjectName(QStringLiteral("hideCharacterLabel"));
    showCharacterOption = new QRadioButton(characterPanel);
    showCharacterOption->setObjectName(QStringLiteral("showCharacterOption"));
    // Show Character starts checked, matching chooseCharacter, which shows each character it
    // loads.
    showCharacterOption->setChecked(true);
    showCharacterLabel = new ClickableLabel(QStringLiteral("Show Character"), characterPanel);
    showCharacterLabel->setObjectName(QStringLiteral("showCharacterLabel"));
    hideCharacterOption->setAccessibleName(hideCharacterLabel->text());
    showCharacterOption->setAccessibleName(showCharacterLabel->text());
    selectCharacterButton
        = makeButton(characterPanel, "selectCharacterButton", QStringLiteral("Select Agent"));
    selectCharacterButton->setToolTip(QStringLiteral("Select a different character"));
    fontsColorsButton = makeButton(characterPanel, "fontsColorsButton", QStringLiteral("Fonts / Colors"));
    wallpaperButton = makeButton(characterPanel, "wallpaperButton", QStringLiteral("Wallpaper"));
    goToLabel = new QLabel(QStringLiteral("Select Question #"), characterPanel);
    goToLabel->setObjectName(QStringLiteral("goToLabel"));
    goToList = new QComboBox(characterPanel);
    goToList->setObjectName(QStringLiteral("goToList"));
    // Editable so the box can show a number, but NoInsert and no completer keep typed text out of
    // the list; only activated moves the quiz.
    goToList->setEditable(true);
    goToList->setInsertPolicy(QComboBox::NoInsert);
    goToList->setCompleter(nullptr);
    goToList->lineEdit()->installEventFilter(new IgnoreEnter(goToList));
    goToList->installEventFilter(new IgnoreWheel(goToList));
    goToList->setMaxVisibleItems(12);
    goToLabel->setBuddy(goToList);

    switchesPanel = makePanel(optionsFrame, "switchesPanel");
    switchesLabel = new QLabel(QStringLiteral("Turn ON / OFF"), switchesPanel);
    switchesLabel->setObjectName(QStringLiteral("switchesLabel"));
    switchesLabel->setFont(sansSerif(8.25, true));
    balloonBox = new QCheckBox(QStringLiteral("Show Balloon"), switchesPanel);
    balloonBox->setObjectName(QStringLiteral("balloonBox"));
    // Ticked, as a character's own style shows its balloon.
    balloonBox->setChecked(true);
    showAnswersBox = new QCheckBox(QStringLiteral("Show Answers"), switchesPanel);
    showAnswersBox->setObjectName(QStringLiteral("showAnswersBox"));
    autoNextBox = new QCheckBox(QStringLiteral("Auto Next - 30 sec"), switchesPanel);
    autoNextBox->setObjectName(QStringLiteral("autoNextBox"));

    // Design state: the section label, the "Question:" label and the answer hidden.
    sectionBox->hide();
    questionLabel->hide();
    answerText->hide();

    autoNextTimer = new QTimer(this);
    autoNextTimer->setObjectName(QStringLiteral("autoNextTimer"));
    autoNextTimer->setInterval(kTimerInterval);

    characterControl = new parlova::CharacterControl(this);
    characterControl->setObjectName(QStringLiteral("characterControl"));

    // Each kLayout place is in twips, relative to the parent the table's comments name.
    placeControls(this, kLayout);
    // The captions were measured for MS Sans Serif; a wider stand-in font
    // gets the room it needs inside the frame rather than a clipped word.
    for (QWidget *caption : std::initializer_list<QWidget *> { hideCharacterLabel, showCharacterLabel,
             goToLabel, switchesLabel, balloonBox, showAnswersBox, autoNextBox })
        growToFit(caption);
    // The menu bar's height is added so the client area itself gets the whole kClientHeight.
    const int menuHeight = menuBar()->sizeHint().height();
    resize(twipsToPxX(kClientWidth), twipsToPxY(kClientHeight) + menuHeight);

    // The bound boxes follow the cursor on every move.
    questions.bind([this](const QuestionRecord &record) {
        questionNumber->setText(record.id);
        questionText->setPlainText(record.question);
        answerText->setPlainText(record.answer);
    });

    // Each button passes its index 0-3, which buttonSection turns into a section, or into nothing
    // for a hidden button.
    for (int i = 0; i < int(sectionButtons.size()); ++i)
        connect(sectionButtons[std::size_t(i)], &QPushButton::clicked, this,
            [this, i] { onSectionButtonClicked(i); });
    connect(previousButton, &PictureButton::clicked, this, &QuizWindow::goToPreviousQuestion);
    connect(answerButton, &PictureButton::clicked, this, &QuizWindow::showAnswer);
    connect(nextButton, &PictureButton::clicked, this, &QuizWindow::goToNextQuestion);
    connect(exitButton, &PictureButton::clicked, this, &QuizWindow::exitProgram);
    connect(goToList, &QComboBox::activated, this, &QuizWindow::goToPickedQuestion);
    connect(autoNextTimer, &QTimer::timeout, this, &QuizWindow::onAutoNextTimeout);
    connect(balloonBox, &QCheckBox::clicked, this, &QuizWindow::onBalloonBoxClicked);
    connect(showAnswersBox, &QCheckBox::clicked, this, &QuizWindow::onShowAnswersClicked);
    connect(autoNextBox, &QCheckBox::clicked, this, &QuizWindow::onAutoNextClicked);
    connect(selectCharacterButton, &QPushButton::clicked, this, &QuizWindow::selectCharacter);
    connect(fontsColorsButton, &QPushButton::clicked, this, &QuizWindow::openFontsColors);
    connect(wallpaperButton, &QPushButton::clicked, this, &QuizWindow::openWallpaper);
    connect(hideCharacterLabel, &ClickableLabel::clicked, this, &QuizWindow::hideCharacter);
    connect(showCharacterLabel, &ClickableLabel::clicked, this, &QuizWindow::showCharacter);
    // Both radio buttons share one handler that reads which one is now checked.
    connect(showCharacterOption, &QRadioButton::clicked, this, &QuizWindow::onCharacterOptionClicked);
    connect(hideCharacterOption, &QRadioButton::clicked, this, &QuizWindow::onCharacterOptionClicked);

    // The Study menu and review mode (the learning room).
    study_ = new learning::Study(study,
        learning::QuizControls { this, client_, &questions, sectionBox, questionText, answerText, goToList,
            showAnswersBox,
            { questionNumber, questionLabel, sectionBox, goToList, previousButton, answerButton, nextButton },
            { sectionButtons.begin(), sectionButtons.end() },
            [this](const QStringList &texts, const QString &table) {
                speechMissed_ = false;
                const SectionInfo *section = table.isEmpty() ? nullptr : bank_.find(table);
                for (qsizetype k = 0; k < texts.size(); ++k) {
                    if (section)
                        speakSide(texts[k], section, k > 0, true);
                    else
                        speakOrNote(texts[k]);
                }
                tellMissingCharacter();
            },
            [this](const QString &table) {
                // A table the bank knows gets its section caption; any other gets Study's own
                // title for it.
                if (const SectionInfo *s = bank_.find(table))
                    return decks::sectionCaption(*s);
                return learning::Study::sectionTitle(table);
            },
            optionsMenu(menuBar()) },
        this);

    // An import's review history goes into the learner's progress, and from
    // there, with a synced folder, into this device's journal.
    bankMenu_->afterImport = keepImportedHistory;
    // A merge is asked for only when Study has a progress sync with a non-empty folder.
    connect(bankMenu_, &decks::BankMenu::importEnded, this, [this] {
        if (study_ && study_->progressSync() && !study_->progressSync()->folder().isEmpty())
            study_->progressSync()->requestMerge();
    });

    // Centred on the screen; the character is placed from this position
    // before the window is first shown.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Names for screen readers, the tab order, the command keys, the Help
    // menu's "Keyboard Shortcuts" and the announcer of what is said.
    access::prepareWindow(this);
}

QuizWindow::~QuizWindow()
{
    // The Study hook uses the cursor and the boxes: it goes before them.
    delete study_;
    // The character's window goes with the quiz window.
    disconnect(relay_);
}

// The constructor builds every control and the store binding that runLoadSequence then uses.
QuizWindow *QuizWindow::load()
{
    auto *window = new QuizWindow;
    window->runLoadSequence();
    return window;
}

void QuizWindow::runLoadSequence()
{
    // The tile surface: an empty picture box of 1500 x 1500 twips,
    // measured before tile 1 goes into it.
    background_.load(TileSurface::fixed(1500, 1500), client_);
    // Without tile 1 the window keeps a plain background and says which file
    // it could not load.
    const QString firstTile = QStringLiteral("\\tiles\\1.jpg");
    // A missing tile 1 is only reported; the load goes on with the plain background.
    if (const std::optional<QPixmap> tile = loadTilePicture(firstTile))
        background_.setPicture(*tile);
    else
        showMessage(this, tilePictureProblem(firstTile));

    // The bank the user opened last, or the bundled one.
    const QString bundled = programFolder() + QStringLiteral("/Zentrademo.mdb");
    // startBank gives the remembered bank or the bundled file; the connect string uses the store
    // password whichever it is.
    questions.bankFile = decks::startBank(bundled);
    questions.connectString = connectString(storePassword());
    // A bank of the user's changed on two computers at once: which to keep.
    if (questions.bankFile != bundled)
        decks::settleBankVersions(this, questions.bankFile, storePassword());

    // The welcome and the waiting state follow only a successful choice. Otherwise the question
    // box, number and picture buttons stay as the constructor left them, and the go-to list stays
    // empty until selectCharacter fills it.
    chooseCharacter([this] {
        speak(kWelcome);
        questionText->hide();
        questionNumber->hide();
        previousButton->hide();
        answerButton->hide();
        nextButton->hide();
        fillQuestionList();
    });

    // The store opens on the first section's table (Section A's), the
    // cursor on its first record. A remembered bank that no longer opens is
    // forgotten, and the bundled one opens instead.
    try {
        // The inner try retries once with the bundled bank: a failing remembered bank is reported,
        // forgotten and replaced, while a failing bundled bank goes straight to the outer handler.
        try {
            bank_ = questions.bankInfo();
        } catch (const AppError &e) {
            if (questions.bankFile == bundled)
                throw;
            showMessage(this, e.description());
            decks::rememberBank({}, bundled);
            questions.bankFile = bundled;
            bank_ = questions.bankInfo();
        }
        // An empty bank leaves sectionTable as it was when the store opens.
        if (!bank_.sections.empty())
            questions.sectionTable = bank_.sections.front().table;
        showBankSections();
        questions.open();
    } catch (const AppError &e) {
        showMessage(this, e.description());
    }
}

// Also true for a bank with no sections, as all_of holds on an empty range.
bool QuizWindow::allClassic() const
{
    return std::all_of(bank_.sections.begin(), bank_.sections.end(),
        [](const SectionInfo &s) { return decks::isClassicSection(s); });
}

std::optional<SectionInfo> QuizWindow::buttonSection(int button) const
{
    // The classic four keep their buttons, present or not, as they always had.
    if (allClassic()) {
        // In the classic case button i stands for table i of sectionTables(): the bank's own
        // section when present, otherwise one made with the default title and "en", so even an
        // empty bank shows all four buttons.
        const QString table = sectionTables().value(button);
        if (const SectionInfo *s = bank_.find(table))
            return *s;
        return SectionInfo { table, defaultSectionTitle(table), QStringLiteral("en") };
    }
    // Otherwise button i is the bank's i-th section; showBankSections hides the buttons past the
    // last one.
    if (button < int(bank_.sections.size()))
        return bank_.sections[std::size_t(button)];
    return std::nullopt;
}

void QuizWindow::showBankSections()
{
    const std::array<QPushButton *, 4> &buttons = sectionButtons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const std::optional<SectionInfo> section = buttonSection(int(i));
        if (section)
            showFitted(buttons[i], decks::sectionCaption(*section));
        buttons[i]->setVisible(section.has_value());
    }
    // The Section menu is rebuilt from scratch and lists every section, not just the four with
    // buttons.
    sectionMenu->clear();
    for (std::size_t i = 0; i < bank_.sections.size(); ++i) {
        // A title is plain text: '&' would otherwise mark a shortcut.
        QString title = bank_.sections[i].title;
        title.replace(u'&', QStringLiteral("&&"));
        // Each entry captures its index, which openSectionFromMenu checks again against the bank
        // at click time.
        sectionMenu->addAction(title, this, [this, i] { openSectionFromMenu(int(i)); });
    }
}

bool QuizWindow::openBank(const QString &file)
{
    // The bundled bank is not settled; any other is, with the current connect string's password,
    // before it is read.
    if (file != programFolder() + QStringLiteral("/Zentrademo.mdb"))
        decks::settleBankVersions(this, file, connectPassword(questions.connectString).value_or(QString()));
    // On a read failure the previous file comes back, and bank_ and the open section stay as they
    // were.
    const QString previous = questions.bankFile;
    questions.bankFile = file;
    try {
        bank_ = questions.bankInfo();
    } catch (const AppError &e) {
        showMessage(this, e.description());
        questions.bankFile = previous;
        return false;
    }
    // Only a bank that read is remembered; section_ is cleared, so an empty bank leaves no open
    // section.
    decks::rememberBank(file, programFolder() + QStringLiteral("/Zentrademo.mdb"));
    section_.reset();
    showBankSections();
    if (!bank_.sections.empty())
        openSection(bank_.sections.front());
    return true;
}

namespace {
// A function-local static: one hook for every window, empty until setQuestionEditorHook sets it,
// and while empty Edit Questions does nothing.
QuizWindow::QuestionEditorHook &questionEditorHook()
{
    static QuizWindow::QuestionEditorHook hook;
    return hook;
}
} // namespace

void QuizWindow::setQuestionEditorHook(QuestionEditorHook hook)
{
    questionEditorHook() = std::move(hook);
}

void QuizWindow::editQuestions()
{
    if (questionEditorHook())
        questionEditorHook()(this);
}

// Follows the bank after the editor saved it, keeping the reader on the same question when it can.
// rowAfter maps the current record's id and identity in the open table to its row in the saved
// bank, or a negative value; it is not called without an open section.
void QuizWindow::followSavedBank(const QString &file, const RowAfterSave &rowAfter)
{
    const QString table = openSectionTable();
    const QuestionRecord record = questions.current();
    // Row and position are read before the bank changes, since opening the store again moves the
    // cursor.
    const int row = section_ && rowAfter ? rowAfter(table, record.id, record.identity) : -1;
    const int position = questions.position();
    const QString previous = questions.bankFile;
    questions.bankFile = file;
    try {
        bank_ = questions.bankInfo();
    } catch (const AppError &e) {
        showMessage(this, e.description());
        questions.bankFile = previous;
        return;
    }
    // Only a different file is remembered; saving the open bank in place leaves the remembered
    // bank alone.
    if (file != previous)
        decks::rememberBank(file, programFolder() + QStringLiteral("/Zentrademo.mdb"));
    showBankSections();
    if (!section_)
        return;
    // A section gone from the saved bank gives way to the bank's first section, or to none when it
    // has none.
    const SectionInfo *section = bank_.find(table);
    if (!section) {
        section_.reset();
        if (!bank_.sections.empty())
            openSection(bank_.sections.front());
        return;
    }
    section_ = *section;
    try {
        questions.sectionTable = section->table;
        questions.open();
        if (questions.count() > 0) {
            // The same question where it still is; else the same place.
            questions.moveBy(std::clamp(row >= 0 ? row : position, 0, questions.count() - 1));
        }
    } catch (const AppError &e) {
        showMessage(this, e.description());
        return;
    }
    showFitted(sectionBox, decks::sectionCaption(*section));
    // The go-to list is rebuilt only when it was already filled and its length changed, as
    // openSection does.
    const int goTo = decks::isClassicSection(*section) ? kQuestionsPerSection : questions.count();
    if (goToList->count() > 0 && goToList->count() != goTo) {
        goToList->clear();
        for (int n = 1; n <= goTo; ++n)
            goToList->addItem(QString::number(n));
        goToList->setCurrentIndex(-1);
    }
    applySpeechLanguage();
}

void QuizWindow::openSectionFromMenu(int index)
{
    if (index >= 0 && index < int(bank_.sections.size()))
        openSection(bank_.sections[std::size_t(index)]);
}

void QuizWindow::applySpeechLanguage(const SectionInfo *section, bool answers)
{
    // No character, no change; with no section given the open one is used, and with neither the
    // language is empty.
    if (!character_)
        return;
    if (!section && section_)
        section = &*section_;
    // For answers, answerSpeech(), the language they are read in; otherwise the section's
    // language.
    const QString language = !section ? QString() : answers ? section->answerSpeech() : section->language;
    // A language without a voice is reported once per language for the window's life, since
    // toldNoVoice_ only ever grows.
    if (character_->setSpeechLanguage(language) || toldNoVoice_.contains(language))
        return;
    toldNoVoice_.insert(language);
    // The answers' wording is used only when the section names its own answer language.
    showMessage(this,
        (answers && !section->answerLanguage.isEmpty()
                ? QStringLiteral(
                    "There is no voice for the language \"%1\" of the answers of section \"%2\", so "
                    "the character reads them in its own language.")
                : QStringLiteral(
                    "There is no voice for the language \"%1\" of section \"%2\", so the character "
                    "reads it in its own language."))
            .arg(language, section->title));
}

void QuizWindow::speakSide(const QString &text, const SectionInfo *section, bool answer, bool orNote)
{
    // The question shown: a review's, from whichever section, or the open section's.
    if (!section && study_ && study_->session() && study_->session()->current())
        section = bank_.find(study_->session()->current()->key.section);
    if (!section && section_)
        section = &*section_;
    // Words are spoken in the language set when they are asked for, so the
    // open section's comes back at once, for whatever is said next.
    const bool switched = section
        && (answer ? section->answerSpeech() : section->language)
            != (section_ ? section_->language : QString());
    if (switched)
        applySpeechLanguage(section, answer);
    // The guard restores the open section's language even when speak throws.
    const auto back = qScopeGuard([&] {
        if (switched)
            applySpeechLanguage();
    });
    if (orNote)
        speakOrNote(text);
    else
        speak(text);
}

QPoint QuizWindow::characterPlace(double leftTwips, double topTwips, double tppX, double tppY)
{
    const auto toInteger = [](double value) {
        // Halves go to the even neighbour (the default rounding mode).
        const double whole = std::nearbyint(value);
        // Written as a negated range, so NaN and infinities, e.g. from a zero twips-per-pixel,
        // also throw.
        if (!(whole >= std::numeric_limits<std::int16_t>::min()
                && whole <= std::numeric_limits<std::int16_t>::max()))
            throw AppError(err::Overflow, QStringLiteral("Overflow"));
        return static_cast<int>(whole);
    };
    // E.g. left 1500 and top 1200 twips at 15 twips per pixel give (1500 + 3450) / 15 = 330 and
    // (1200 + 900) / 15 = 140.
    return { toInteger((leftTwips + 3450) / tppX), toInteger((topTwips + 900) / tppY) };
}

void QuizWindow::fillQuestionList()
{
    // Always 40 numbers; openSection resizes the list afterwards for a named section with another
    // count.
    for (int n = 1; n <= kQuestionsPerSection; ++n)
        goToList->addItem(QString::number(n));
    // Filling the list leaves the box itself empty.
    goToList->setCurrentIndex(-1);
}

void QuizWindow::clearGoTo()
{
    // No item stays current either, so a key that steps through the closed
    // list starts again from its first number.
    goToList->setCurrentIndex(-1);
    goToList->clearEditText();
}

bool QuizWindow::chooseCharacter(const std::function<void()> &afterSuccess)
{
    // A cancelled dialog throws, so cancelling reaches the catch before anything is unloaded.
    characterDialog.raiseOnCancel = true;
    // Until the current character is unloaded, a failed or cancelled choice
    // leaves it as it was: loaded, on screen or hidden, and speaking.
    bool unloaded = false;
    try {
        characterDialog.flags = 4;
        // The dialog starts in msagent/chars under the system directory and offers only .acs
        // files.
        characterDialog.initialFolder = systemDirectory() + QStringLiteral("msagent")
            + QLatin1Char(kPathSeparator) + QStringLiteral("chars");
        characterDialog.filter = QStringLiteral("Microsoft Agent Characters (*.acs)|*.acs");
        characterDialog.filterIndex = 1;
        characterDialog.showOpen(this);

        // From here a failure leaves no character: the old one is gone even when the new one then
        // fails.
        unloaded = true;
        disconnect(relay_);
        character_ = nullptr;
        try {
            // Unloading throws when nothing is loaded under the id, as on the first choice; that
            // case is passed over.
            characterControl->characters().unload(kCharacterId);
        } catch (const std::exception &) {
            // Nothing was loaded.
        }

        characterControl->characters().load(kCharacterId, characterDialog.fileName);
        character_ = characterControl->characters().item(kCharacterId);
        // Every request of the new character is relayed as characterRequest; relay_ is kept so the
        // relay can be cut when the character goes.
        relay_
            = connect(character_.data(), &AgentCharacter::requestIssued, this, &QuizWindow::characterRequest);
        setWindowTitle(character_->name() + kPreviewerSuffix);
        character_->setLanguageId(1033);
        applySpeechLanguage();
        // The character stands 3450 twips right of and 900 twips below the window frame's top-left
        // corner, converted from pixels to twips and back.
        const ScreenMetrics &metrics = ScreenMetrics::current();
        const QPoint place = characterPlace(frameGeometry().left() * metrics.twipsPerPixelX(),
            frameGeometry().top() * metrics.twipsPerPixelY(), metrics.twipsPerPixelX(),
            metrics.twipsPerPixelY());
        // characterPlace has already kept both values in 16-bit range, so these casts do not wrap.
        character_->setLeft(static_cast<std::int16_t>(place.x()));
        character_->setTop(static_cast<std::int16_t>(place.y()));
        character_->show();
        // Runs once the character is shown, to bring the balloon and the box into agreement.
        applyBalloonChoice();
        // afterSuccess runs inside the try, so a throw from it is reported with the file's name
        // and unloads the new character.
        if (afterSuccess)
            afterSuccess();
        return true;
    } catch (const std::exception &e) {
        const auto *app = dynamic_cast<const AppError *>(&e);
        // Only a cancellation stays silent; any other error shows the file and its cause.
        if (!app || app->number() != err::DialogCancelled)
            showMessage(this, characterErrorMessage(characterDialog.fileName, e));
        // A failure before the unload, in the dialog itself, keeps the old character loaded, shown
        // or hidden as it was.
        if (!unloaded)
            return false;
        disconnect(relay_);
        character_ = nullptr;
        // A character loaded before the failure goes too: nothing stays on
        // the desktop that the window can no longer show, hide or silence.
        if (characterControl->characters().find(kCharacterId))
            characterControl->characters().unload(kCharacterId);
        return false;
    }
}

void QuizWindow::speak(const QString &text)
{
    // With the screen reader speaking no character is needed, since say then leaves the character
    // silent.
    if (!character_ && !access::screenReaderSpeaks())
        throw AppError(err::NoCharacter, noCharacterMessage());
    say(text);
}

void QuizWindow::speakOrNote(const QString &text)
{
    // Never throws for a missing character; the note waits for tellMissingCharacter.
    if (character_ || access::screenReaderSpeaks())
        say(text);
    else
        speechMissed_ = true;
}

void QuizWindow::say(const QString &text)
{
    // Screen readers hear it too; when the user lets the screen reader do
    // the speaking, the character stays silent and no character is needed.
    access::announce(this, text);
    // Reached without a character only when the screen reader speaks, because speak and
    // speakOrNote both check for that case before calling say.
    if (!access::screenReaderSpeaks())
        character_->speak(text);
}

void QuizWindow::tellMissingCharacter()
{
    // One message for the whole command however many texts were missed; the flag is cleared either
    // way.
    if (speechMissed_)
        showMessage(this, noCharacterMessage());
    speechMissed_ = false;
}

// After a move, shows and speaks the answer only while Show Answers is ticked; it speaks through
// speak, so a missing character throws to the caller's handler.
void QuizWindow::answerStep()
{
    if (showAnswersBox->isChecked()) {
        answerText->show();
        speakSide(answerText->toPlainText(), nullptr, true, false);
    } else {
        answerText->hide();
    }
}

void QuizWindow::openSection(const SectionInfo &section)
{
    speechMissed_ = false;
    // A store that fails to open leaves section_, the language and the controls as they were.
    try {
        questions.sectionTable = section.table;
        questions.open();
    } catch (const AppError &e) {
        showMessage(this, e.description());
        return;
    }
    // Set only after the open succeeds, so applySpeechLanguage picks up the new section's
    // language.
    section_ = section;
    applySpeechLanguage();
    // The go-to list, once filled, offers a named section's questions (the
    // classic sections their 40).
    const int goTo = decks::isClassicSection(section) ? kQuestionsPerSection : questions.count();
    if (goToList->count() > 0 && goToList->count() != goTo) {
        goToList->clear();
        for (int n = 1; n <= goTo; ++n)
            goToList->addItem(QString::number(n));
        goToList->setCurrentIndex(-1);
    }
    questionText->show();
    answerText->hide();
    for (QWidget *control : { static_cast<QWidget *>(questionNumber), static_cast<QWidget *>(questionLabel),
             static_cast<QWidget *>(sectionBox), static_cast<QWidget *>(goToList),
             static_cast<QWidget *>(previousButton), static_cast<QWidget *>(answerButton),
             static_cast<QWidget *>(nextButton) })
        control->show();
    // A title longer than the label is cut with "…"; all of it on hover
    // and for a screen reader.
    showFitted(sectionBox, decks::sectionCaption(section));
    // When the entry is ticked, speech still running is cut before the announcement and the
    // question are queued.
    stopSpeakingOnMove(stopSpeakingEntry, character());
    speakOrNote(decks::sectionAnnouncement(section));
    speakOrNote(questionText->toPlainText());
    clearGoTo();
    // The answer box follows Show Answers, but the answer is not spoken here.
    answerText->setVisible(showAnswersBox->isChecked());
    tellMissingCharacter();
}

void QuizWindow::onSectionButtonClicked(int button)
{
    // A bank that could not be opened is tried again, as each section once was.
    if (bank_.sections.empty()) {
        try {
            bank_ = questions.bankInfo();
        } catch (const AppError &e) {
            showMessage(this, e.description());
            return;
        }
        showBankSections();
    }
    // A button with no section does nothing.
    if (const std::optional<SectionInfo> section = buttonSection(button))
        openSection(*section);
}

void QuizWindow::goToPreviousQuestion()
{
    clearGoTo();
    try {
        // At the first record Previous stays put and repeats the question.
        if (questions.position() > 0)
            questions.movePrevious();
        stopSpeakingOnMove(stopSpeakingEntry, character());
        speak(questionText->toPlainText());
        answerStep();
    } catch (const AppError &e) {
        showMessage(this, e.description());
    }
}

void QuizWindow::goToNextQuestion()
{
    clearGoTo();
    try {
        // Stepping past the end comes back to the last record, so Next on the last question
        // repeats it.
        questions.moveNext();
        if (questions.afterLast())
            questions.moveLast();
        stopSpeakingOnMove(stopSpeakingEntry, character());
        speak(questionText->toPlainText());
        answerStep();
    } catch (const AppError &e) {
        showMessage(this, e.description());
    }
}

void QuizWindow::onAutoNextTimeout()
{
    clearGoTo();
    try {
        bool isNumber = false;
        // The number box must hold a number; an empty or non-numeric box is reported as Type
        // mismatch at every tick.
        const double number = questionNumber->text().trimmed().toDouble(&isNumber);
        if (!isNumber)
            throw AppError(err::TypeMismatch, QStringLiteral("Type mismatch"));
        stopSpeakingOnMove(stopSpeakingEntry, character());
        // 40 in the classic sections; a named section's last question.
        const int last
            = section_ && !decks::isClassicSection(*section_) ? questions.count() : kQuestionsPerSection;
        // Uses the number shown, the record's id, not the cursor position: e.g. in a classic
        // section 12 moves to 13, while 40 speaks the wrap message and puts the cursor on the
        // first record without speaking its question.
        if (number != last) {
            questions.moveNext();
            if (questions.afterLast())
                questions.moveLast();
            speak(questionText->toPlainText());
        } else {
            speak(kWrapMessage);
            questions.moveFirst();
        }
        answerStep();
    } catch (const AppError &e) {
        showMessage(this, e.description());
    }
}

void QuizWindow::goToPickedQuestion()
{
    speechMissed_ = false;
    try {
        bool isNumber = false;
        const double picked = goToList->currentText().trimmed().toDouble(&isNumber);
        if (!isNumber)
            throw AppError(err::TypeMismatch, QStringLiteral("Type mismatch"));
        questions.moveFirst();
        // E.g. picking 7 moves to the first record and then by 6; a step before the first or past
        // the last record is brought back to the first or last.
        questions.moveBy(static_cast<int>(std::nearbyint(picked - 1)));
        if (questions.beforeFirst())
            questions.moveFirst();
        if (questions.afterLast())
            questions.moveLast();
        stopSpeakingOnMove(stopSpeakingEntry, character());
        speakOrNote(questionText->toPlainText());
    } catch (const AppError &e) {
        showMessage(this, e.description());
        return;
    }
    tellMissingCharacter();
}

void QuizWindow::onShowAnswersClicked()
{
    // Clearing the box only hides the answer; ticking it shows and speaks the answer at once,
    // noting rather than throwing when there is no character.
    if (!showAnswersBox->isChecked()) {
        answerText->hide();
        return;
    }
    speechMissed_ = false;
    answerText->show();
    speakSide(answerText->toPlainText(), nullptr, true, true);
    tellMissingCharacter();
}

void QuizWindow::showAnswer()
{
    // The Answer button shows and speaks the answer whatever Show Answers says.
    speechMissed_ = false;
    answerText->show();
    speakSide(answerText->toPlainText(), nullptr, true, true);
    tellMissingCharacter();
}

void QuizWindow::onAutoNextClicked()
{
    if (autoNextBox->isChecked())
        autoNextTimer->start(); // a fresh period; the first tick comes a whole interval later
    else
        autoNextTimer->stop();
}

void QuizWindow::onBalloonBoxClicked()
{
    // Without a character only the box changes; applyBalloonChoice settles the balloon when one
    // arrives.
    if (!character_)
        return;
    character_->balloon().setStyle(balloonBox->isChecked() ? kBalloonOn : kBalloonOff);
}

void QuizWindow::applyBalloonChoice()
{
    // The box and the balloon agree from the moment a character arrives:
    // with the box cleared its balloon is switched off; with the box ticked
    // it keeps its own style, and the box shows whether that style has one.
    AgentBalloon &balloon = character_->balloon();
    if (!balloonBox->isChecked())
        balloon.setStyle(kBalloonOff);
    else
        balloonBox->setChecked((balloon.style() & kBalloonOnBit) != 0);
}

void QuizWindow::setCharacterShown(bool shown)
{
    if (!character_)
        return;
    if (shown)
        character_->show();
    else
        character_->hide();
}

void QuizWindow::showCharacter()
{
    // setChecked does not emit clicked, so the label shows or hides the character itself.
    showCharacterOption->setChecked(true);
    setCharacterShown(true);
}

void QuizWindow::hideCharacter()
{
    hideCharacterOption->setChecked(true);
    setCharacterShown(false);
}

void QuizWindow::onCharacterOptionClicked()
{
    // Any state other than Hide checked is taken as Show, and Show is checked again.
    if (hideCharacterOption->isChecked()) {
        setCharacterShown(false);
    } else {
        showCharacterOption->setChecked(true);
        setCharacterShown(true);
    }
}

void QuizWindow::selectCharacter()
{
    // A start without a character left the go-to list empty; the first
    // character chosen later fills it.
    if (chooseCharacter() && goToList->count() == 0)
        fillQuestionList();
}

void QuizWindow::openFontsColors()
{
    // The other windows are opened by name through the registry.
    WindowRegistry::instance().open(QStringLiteral("fonts-colours"));
}

void QuizWindow::openWallpaper()
{
    WindowRegistry::instance().open(QStringLiteral("wallpaper"));
}

void QuizWindow::openAbout()
{
    WindowRegistry::instance().open(QStringLiteral("about"));
}

void QuizWindow::openBrainDumpsSearch()
{
    links::openBrainDumpsSearch(this);
}

void QuizWindow::openZentraBook()
{
    links::openZentraBook(this);
}

void QuizWindow::exitProgram()
{
    WindowRegistry &windows = WindowRegistry::instance();
    // Read before the closes, so it reflects whether this window is the registry's quiz window at
    // the click.
    const bool registered = windows.find(QStringLiteral("quiz")) == this;
    for (const char *name : { "quiz", "terms", "fonts-colours", "about", "wallpaper" })
        windows.close(QString::fromLatin1(name));
    // A window made outside the registry closes itself.
    if (!registered)
        close();
}

void QuizWindow::replaceTile(const QPixmap &picture)
{
    // The wallpaper window's picture replaces the tile while the grid stays the same.
    background_.replaceTile(picture, client_);
}

void QuizWindow::paintClient(QPainter &painter)
{
    background_.paintStep(painter);
}

void QuizWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Runs after the base resize, so the background sees the new size.
    background_.sizeStep(this);
}

} // namespace parlova
