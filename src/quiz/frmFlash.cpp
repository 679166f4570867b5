#include "quiz/frmFlash.h"

#include "about/links.h"
#include "access/preferences.h"
#include "access/windows.h"
#include "app/forms.h"
#include "decks/user_banks.h"
#include "learning/study.h"
#include "platform/fonts.h"
#include "platform/colors.h"
#include "platform/errors.h"
#include "platform/form_layout.h"
#include "platform/message_box.h"
#include "platform/metrics.h"
#include "platform/program_folder.h"
#include "platform/system_dir.h"
#include "platform/textbox.h"
#include "quiz/bank_commands.h"
#include "quiz/move_on.h"
#include "quiz/picture_button.h"
#include "quiz/store/question_bank.h"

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
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace parlova {

namespace {

constexpr int kClientWidth = 10935;
constexpr int kClientHeight = 6960;

// Every control's place in twips, in its window or its frame.
constexpr ControlPlace kLayout[] = {
    { "Text6", 1935, 360, 5790, 570 },
    { "Text5", 270, 1380, 1320, 420 },
    { "Text4", 3330, 1380, 1485, 420 },
    { "Text3", 4800, 1380, 525, 420 },
    { "Text1", 255, 1830, 8000, 2000 },
    { "Text2", 240, 3960, 8000, 2000 },
    { "Picture1", 420, 6300, 2160, 600 },
    { "Picture2", 3660, 6300, 2025, 600 },
    { "Picture3", 6720, 6315, 1530, 600 },
    { "Picture5", 9120, 6270, 1140, 645 },
    { "Frame1", 8385, 60, 2430, 6180 },
    // In Frame1.
    { "Frame5", 255, 300, 1950, 1605 },
    { "Frame4", 255, 2010, 1950, 2415 },
    { "Frame3", 270, 4560, 1935, 1455 },
    // In Frame5.
    { "Command1", 150, 90, 1700, 315 },
    { "Command6", 150, 450, 1700, 315 },
    { "Command4", 165, 825, 1700, 315 },
    { "Command7", 165, 1200, 1700, 315 },
    // In Frame4.
    { "Option1(1)", 120, 15, 240, 285 },
    { "Label6", 480, 30, 1065, 330 },
    { "Option1(0)", 120, 360, 210, 315 },
    { "Label7", 480, 360, 1245, 225 },
    { "Command3", 120, 705, 1700, 315 },
    { "Command5", 135, 1065, 1700, 315 },
    { "Command9", 135, 1425, 1700, 315 },
    { "Label1", 285, 1800, 1335, 225 },
    { "Combo1", 120, 2040, 1700, 315 },
    // In Frame3.
    { "Label5", 270, 60, 1455, 285 },
    { "Check1", 120, 360, 1680, 225 },
    { "Check2", 120, 720, 1755, 255 },
    { "Check3", 120, 1095, 1665, 210 },
};

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kSysWindow = kSystemColorFlag | 5;
constexpr std::uint32_t kSysWindowFrame = kSystemColorFlag | 6;
constexpr std::uint32_t kSysButtonFace = kSystemColorFlag | 15;
constexpr std::uint32_t kSysButtonText = kSystemColorFlag | 18;

const QString kCharacterId = QStringLiteral("CharacterID");
const QString kTitle = QStringLiteral("Talking Parlova 1.0");
const QString kPreviewerSuffix = QStringLiteral(" - Microsoft Character Animation Previewer");
const QString kWelcome = QStringLiteral("Welcome to the Parlova, Please select a Section to start.");
const QString kWrapMessage = QStringLiteral(
    "Well done, you have completed quiz in this section, I will now start back at question 1");
constexpr std::uint32_t kBalloonOff = 35389444; // 0x021C0004
constexpr std::uint32_t kBalloonOn = 35389455; // 0x021C000F
constexpr std::uint32_t kBalloonOnBit = 0x1;
constexpr int kQuestionsPerSection = 40;
constexpr int kTimerInterval = 30000;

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
    QPalette palette = QGuiApplication::palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, vbColor(kSysButtonFace));
        palette.setColor(group, QPalette::Button, vbColor(kSysButtonFace));
        palette.setColor(group, QPalette::WindowText, vbColor(kSysButtonText));
        palette.setColor(group, QPalette::ButtonText, vbColor(kSysButtonText));
        palette.setColor(group, QPalette::Text, vbColor(kSysButtonText));
        palette.setColor(group, QPalette::Base, vbColor(kWhite));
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
        if (event->type() == QEvent::Wheel) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QString noCharacterMessage()
{
    return QStringLiteral(
        "No character is loaded, so nothing can be spoken. Click \"Select Agent\" to choose a character.");
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

frmFlash::frmFlash(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmFlash"));
    setWindowTitle(kTitle);
    // Resizable, without a maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    client_ = new ClientArea(this, [this](QPainter &painter) { paintClient(painter); });
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);
    QPalette windowPalette = client_->palette();
    windowPalette.setColor(QPalette::Window, vbColor(kSysButtonFace));
    client_->setPalette(windowPalette);
    client_->setAutoFillBackground(true);
    client_->setFont(sansSerif(8.25, false));

    // Menus.
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Zentra BrainDumps Search"), this, &frmFlash::mnuZentraBrainDumps_Click);
    file->addAction(QStringLiteral("Zentra Book"), this, &frmFlash::mnuZentraBook_Click);
    file->addSeparator();
    file->addAction(QStringLiteral("Open Question Bank..."), this, &frmFlash::mnuOpenBank_Click);
    file->addAction(QStringLiteral("Import Questions..."), this, &frmFlash::mnuImport_Click);
    mnuSection = menuBar()->addMenu(QStringLiteral("Section"));
    mnuSection->setObjectName(QStringLiteral("mnuSection"));
    QMenu *study = menuBar()->addMenu(QStringLiteral("Study"));
    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("About"), this, &frmFlash::mnuAbout_Click);
    mnuStopSpeaking = addStopSpeakingEntry(menuBar());

    // Controls directly on the window.
    Text6 = makeLineBox(client_, "Text6", kWhite, kBlack, sansSerif(13.5, true));
    Text6->setFrame(false);
    Text6->setText(kTitle);
    Text5 = makeLineBox(client_, "Text5", kWhite, kSysWindowFrame, sansSerif(12, true));
    Text5->setText(QStringLiteral("Section A"));
    Text4 = makeLineBox(client_, "Text4", kWhite, kSysWindowFrame, sansSerif(12, true));
    Text4->setText(QStringLiteral("Question:"));
    Text3 = makeLineBox(client_, "Text3", kRed, kSysWindowFrame, sansSerif(12, true));
    // The number comes from the store and only from it.
    Text3->setReadOnly(true);
    Text1 = makeTextBox(client_, "Text1");
    Text2 = makeTextBox(client_, "Text2");

    Picture1 = new PictureButton(QStringLiteral("Previous"), client_);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture2 = new PictureButton(QStringLiteral("Answer"), client_);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture3 = new PictureButton(QStringLiteral("Next"), client_);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture5 = new PictureButton(QStringLiteral("Exit"), client_);
    Picture5->setObjectName(QStringLiteral("Picture5"));

    // The options panel.
    Frame1 = new QGroupBox(QStringLiteral("Options"), client_);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(sansSerif(9.75, true));
    QPalette frame1Palette = Frame1->palette();
    frame1Palette.setColor(QPalette::Window, vbColor(kSysWindowFrame));
    frame1Palette.setColor(QPalette::WindowText, vbColor(kSysWindow));
    Frame1->setPalette(frame1Palette);
    Frame1->setAutoFillBackground(true);

    Frame5 = makePanel(Frame1, "Frame5");
    Command1 = makeButton(Frame5, "Command1", QStringLiteral("Section A"));
    Command6 = makeButton(Frame5, "Command6", QStringLiteral("Section B"));
    Command4 = makeButton(Frame5, "Command4", QStringLiteral("Section C"));
    Command7 = makeButton(Frame5, "Command7", QStringLiteral("Section D"));

    Frame4 = makePanel(Frame1, "Frame4");
    Option1[1] = new QRadioButton(Frame4);
    Option1[1]->setObjectName(QStringLiteral("Option1(1)"));
    Label6 = new ClickableLabel(QStringLiteral("Hide Character"), Frame4);
    Label6->setObjectName(QStringLiteral("Label6"));
    Option1[0] = new QRadioButton(Frame4);
    Option1[0]->setObjectName(QStringLiteral("Option1(0)"));
    Option1[0]->setChecked(true);
    Label7 = new ClickableLabel(QStringLiteral("Show Character"), Frame4);
    Label7->setObjectName(QStringLiteral("Label7"));
    Option1[1]->setAccessibleName(Label6->text());
    Option1[0]->setAccessibleName(Label7->text());
    Command3 = makeButton(Frame4, "Command3", QStringLiteral("Select Agent"));
    Command3->setToolTip(QStringLiteral("Select a different character"));
    Command5 = makeButton(Frame4, "Command5", QStringLiteral("Fonts / Colors"));
    Command9 = makeButton(Frame4, "Command9", QStringLiteral("Wallpaper"));
    Label1 = new QLabel(QStringLiteral("Select Question #"), Frame4);
    Label1->setObjectName(QStringLiteral("Label1"));
    Combo1 = new QComboBox(Frame4);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setCompleter(nullptr);
    Combo1->lineEdit()->installEventFilter(new IgnoreEnter(Combo1));
    Combo1->installEventFilter(new IgnoreWheel(Combo1));
    Combo1->setMaxVisibleItems(12);
    Label1->setBuddy(Combo1);

    Frame3 = makePanel(Frame1, "Frame3");
    Label5 = new QLabel(QStringLiteral("Turn ON / OFF"), Frame3);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setFont(sansSerif(8.25, true));
    Check1 = new QCheckBox(QStringLiteral("Show Balloon"), Frame3);
    Check1->setObjectName(QStringLiteral("Check1"));
    // Ticked, as a character's own style shows its balloon.
    Check1->setChecked(true);
    Check2 = new QCheckBox(QStringLiteral("Show Answers"), Frame3);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check3 = new QCheckBox(QStringLiteral("Auto Next - 30 sec"), Frame3);
    Check3->setObjectName(QStringLiteral("Check3"));

    // Design state: the section label, the "Question:" label and the answer hidden.
    Text5->hide();
    Text4->hide();
    Text2->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerInterval);

    MyAgent = new parlova::MyAgent(this);
    MyAgent->setObjectName(QStringLiteral("MyAgent"));

    placeControls(this, kLayout);
    // The captions were measured for MS Sans Serif; a wider stand-in font
    // gets the room it needs inside the frame rather than a clipped word.
    for (QWidget *caption :
        std::initializer_list<QWidget *> { Label6, Label7, Label1, Label5, Check1, Check2, Check3 })
        growToFit(caption);
    const int menuHeight = menuBar()->sizeHint().height();
    resize(twipsToPxX(kClientWidth), twipsToPxY(kClientHeight) + menuHeight);

    // The bound boxes follow the cursor on every move.
    datPrimaryRS.bind([this](const QuestionRecord &record) {
        Text3->setText(record.ID);
        Text1->setPlainText(record.Question);
        Text2->setPlainText(record.Answer);
    });

    connect(Command1, &QPushButton::clicked, this, &frmFlash::Command1_Click);
    connect(Command6, &QPushButton::clicked, this, &frmFlash::Command6_Click);
    connect(Command4, &QPushButton::clicked, this, &frmFlash::Command4_Click);
    connect(Command7, &QPushButton::clicked, this, &frmFlash::Command7_Click);
    connect(Picture1, &PictureButton::clicked, this, &frmFlash::Picture1_Click);
    connect(Picture2, &PictureButton::clicked, this, &frmFlash::Picture2_Click);
    connect(Picture3, &PictureButton::clicked, this, &frmFlash::Picture3_Click);
    connect(Picture5, &PictureButton::clicked, this, &frmFlash::Picture5_Click);
    connect(Combo1, &QComboBox::activated, this, &frmFlash::Combo1_Click);
    connect(Timer1, &QTimer::timeout, this, &frmFlash::Timer1_Timer);
    connect(Check1, &QCheckBox::clicked, this, &frmFlash::Check1_Click);
    connect(Check2, &QCheckBox::clicked, this, &frmFlash::Check2_Click);
    connect(Check3, &QCheckBox::clicked, this, &frmFlash::Check3_Click);
    connect(Command3, &QPushButton::clicked, this, &frmFlash::Command3_Click);
    connect(Command5, &QPushButton::clicked, this, &frmFlash::Command5_Click);
    connect(Command9, &QPushButton::clicked, this, &frmFlash::Command9_Click);
    connect(Label6, &ClickableLabel::clicked, this, &frmFlash::Label6_Click);
    connect(Label7, &ClickableLabel::clicked, this, &frmFlash::Label7_Click);
    connect(Option1[0], &QRadioButton::clicked, this, [this] { Option1_Click(0); });
    connect(Option1[1], &QRadioButton::clicked, this, [this] { Option1_Click(1); });

    // The Study menu and review mode (the learning room).
    study_ = new learning::Study(study,
        learning::QuizControls { this, client_, &datPrimaryRS, Text5, Text1, Text2, Combo1, Check2,
            { Text3, Text4, Text5, Combo1, Picture1, Picture2, Picture3 }, { Command1, Command6, Command4, Command7 },
            [this](const QStringList &texts) {
                speechMissed_ = false;
                for (const QString &text : texts)
                    speakOrNote(text);
                tellMissingCharacter();
            },
            [this](const QString &table) {
                if (const SectionInfo *s = bank_.find(table))
                    return decks::sectionCaption(*s);
                return learning::Study::sectionTitle(table);
            } },
        this);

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

frmFlash::~frmFlash()
{
    // The Study hook uses the cursor and the boxes: it goes before them.
    delete study_;
    // The character's window goes with the quiz window.
    disconnect(relay_);
}

frmFlash *frmFlash::load()
{
    auto *form = new frmFlash;
    form->Form_Load();
    return form;
}

void frmFlash::Form_Load()
{
    // Picture4, the tile surface: an empty picture box of 1500 x 1500 twips,
    // measured before tile 1 goes into it.
    background_.load(TileSurface::fixed(1500, 1500), client_);
    // Without tile 1 the window keeps a plain background and says which file
    // it could not load.
    const QString firstTile = QStringLiteral("\\tiles\\1.jpg");
    if (const std::optional<QPixmap> tile = loadTilePicture(firstTile))
        background_.setPicture(*tile);
    else
        MsgBox(this, tilePictureProblem(firstTile));

    // The bank the user opened last, or the bundled one.
    const QString bundled = programFolder() + QStringLiteral("/Zentrademo.mdb");
    datPrimaryRS.DatabaseName = decks::startBank(bundled);
    datPrimaryRS.Connect = connectString(storePassword());

    ChooseCharacter([this] {
        speak(kWelcome);
        Text1->hide();
        Text3->hide();
        Picture1->hide();
        Picture2->hide();
        Picture3->hide();
        fillQuestionList();
    });

    // The store opens on the first section's table (Section A's), the
    // cursor on its first record. A remembered bank that no longer opens is
    // forgotten, and the bundled one opens instead.
    try {
        try {
            bank_ = datPrimaryRS.BankDescription();
        } catch (const AppError &e) {
            if (datPrimaryRS.DatabaseName == bundled)
                throw;
            MsgBox(this, e.description());
            decks::rememberBank({}, bundled);
            datPrimaryRS.DatabaseName = bundled;
            bank_ = datPrimaryRS.BankDescription();
        }
        if (!bank_.sections.empty())
            datPrimaryRS.RecordSource = bank_.sections.front().table;
        showBankSections();
        datPrimaryRS.Refresh();
    } catch (const AppError &e) {
        MsgBox(this, e.description());
    }
}

bool frmFlash::allClassic() const
{
    return std::all_of(bank_.sections.begin(), bank_.sections.end(),
        [](const SectionInfo &s) { return decks::isClassicSection(s); });
}

std::optional<SectionInfo> frmFlash::buttonSection(int button) const
{
    // The classic four keep their buttons, present or not, as they always had.
    if (allClassic()) {
        const QString table = sectionTables().value(button);
        if (const SectionInfo *s = bank_.find(table))
            return *s;
        return SectionInfo { table, defaultSectionTitle(table), QStringLiteral("en") };
    }
    if (button < int(bank_.sections.size()))
        return bank_.sections[std::size_t(button)];
    return std::nullopt;
}

void frmFlash::showBankSections()
{
    const std::array<QPushButton *, 4> buttons { Command1, Command6, Command4, Command7 };
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const std::optional<SectionInfo> section = buttonSection(int(i));
        if (section)
            buttons[i]->setText(decks::sectionCaption(*section));
        buttons[i]->setVisible(section.has_value());
    }
    mnuSection->clear();
    for (std::size_t i = 0; i < bank_.sections.size(); ++i) {
        // A title is plain text: '&' would otherwise mark a shortcut.
        QString title = bank_.sections[i].title;
        title.replace(u'&', QStringLiteral("&&"));
        mnuSection->addAction(title, this, [this, i] { mnuSection_Click(int(i)); });
    }
}

bool frmFlash::openBank(const QString &file)
{
    const QString previous = datPrimaryRS.DatabaseName;
    datPrimaryRS.DatabaseName = file;
    try {
        bank_ = datPrimaryRS.BankDescription();
    } catch (const AppError &e) {
        MsgBox(this, e.description());
        datPrimaryRS.DatabaseName = previous;
        return false;
    }
    decks::rememberBank(file, programFolder() + QStringLiteral("/Zentrademo.mdb"));
    section_.reset();
    showBankSections();
    if (!bank_.sections.empty())
        openSection(bank_.sections.front());
    return true;
}

void frmFlash::mnuOpenBank_Click()
{
    const QString file = chooseQuestionBank(this, BankDialog);
    if (!file.isEmpty())
        openBank(file);
}

void frmFlash::mnuImport_Click()
{
    // Keyed as the window reads its banks: with the password of its connect string.
    const QString bank
        = importQuestions(this, BankDialog, connectPassword(datPrimaryRS.Connect).value_or(QString()));
    if (!bank.isEmpty())
        openBank(bank);
}

void frmFlash::mnuSection_Click(int index)
{
    if (index >= 0 && index < int(bank_.sections.size()))
        openSection(bank_.sections[std::size_t(index)]);
}

void frmFlash::applySpeechLanguage()
{
    if (!CurrentCharacter_)
        return;
    const QString language = section_ ? section_->language : QString();
    if (CurrentCharacter_->setSpeechLanguage(language) || toldNoVoice_.contains(language))
        return;
    toldNoVoice_.insert(language);
    MsgBox(this,
        QStringLiteral("There is no voice for the language \"%1\" of section \"%2\", so the character reads it "
                       "in its own language.")
            .arg(language, section_->title));
}

QString frmFlash::GetWindowsDir()
{
    constexpr unsigned kBufferSize = 145;
    QByteArray buffer(kBufferSize, '\0');
    unsigned length = GetWindowsDirectoryA(buffer.data(), kBufferSize);
    // A longer path does not fit: the call gives the size it needs, and it is
    // read again into a buffer of that size.
    if (length >= kBufferSize) {
        buffer = QByteArray(int(length) + 1, '\0');
        length = GetWindowsDirectoryA(buffer.data(), unsigned(buffer.size()));
        if (length >= unsigned(buffer.size()))
            length = 0;
    }
    QString dir = QString::fromLocal8Bit(buffer.left(int(length)));
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char(kPathSeparator)))
        dir += QLatin1Char(kPathSeparator);
    return dir;
}

QPoint frmFlash::characterPlace(double leftTwips, double topTwips, double tppX, double tppY)
{
    const auto toInteger = [](double value) {
        // Halves go to the even neighbour (the default rounding mode).
        const double whole = std::nearbyint(value);
        if (!(whole >= std::numeric_limits<std::int16_t>::min()
                && whole <= std::numeric_limits<std::int16_t>::max()))
            throw AppError(err::Overflow, QStringLiteral("Overflow"));
        return static_cast<int>(whole);
    };
    return { toInteger((leftTwips + 3450) / tppX), toInteger((topTwips + 900) / tppY) };
}

void frmFlash::fillQuestionList()
{
    for (int n = 1; n <= kQuestionsPerSection; ++n)
        Combo1->addItem(QString::number(n));
    // Filling the list leaves the box itself empty.
    Combo1->setCurrentIndex(-1);
}

void frmFlash::clearGoTo()
{
    // No item stays current either, so a key that steps through the closed
    // list starts again from its first number.
    Combo1->setCurrentIndex(-1);
    Combo1->clearEditText();
}

bool frmFlash::ChooseCharacter(const std::function<void()> &afterSuccess)
{
    CommonDialog1.CancelError = true;
    // Until the current character is unloaded, a failed or cancelled choice
    // leaves it as it was: loaded, on screen or hidden, and speaking.
    bool unloaded = false;
    try {
        CommonDialog1.Flags = 4;
        CommonDialog1.InitDir = GetWindowsDir() + QStringLiteral("msagent") + QLatin1Char(kPathSeparator)
            + QStringLiteral("chars");
        CommonDialog1.Filter = QStringLiteral("Microsoft Agent Characters (*.acs)|*.acs");
        CommonDialog1.FilterIndex = 1;
        CommonDialog1.ShowOpen(this);

        unloaded = true;
        disconnect(relay_);
        CurrentCharacter_ = nullptr;
        try {
            MyAgent->Characters().Unload(kCharacterId);
        } catch (const std::exception &) {
            // Nothing was loaded.
        }

        MyAgent->Characters().Load(kCharacterId, CommonDialog1.FileName);
        CurrentCharacter_ = MyAgent->Characters().Item(kCharacterId);
        relay_ = connect(
            CurrentCharacter_.data(), &AgentCharacter::requestIssued, this, &frmFlash::characterRequest);
        setWindowTitle(CurrentCharacter_->Name() + kPreviewerSuffix);
        CurrentCharacter_->setLanguageID(1033);
        applySpeechLanguage();
        const ScreenMetrics &metrics = ScreenMetrics::current();
        const QPoint place = characterPlace(frameGeometry().left() * metrics.twipsPerPixelX(),
            frameGeometry().top() * metrics.twipsPerPixelY(), metrics.twipsPerPixelX(),
            metrics.twipsPerPixelY());
        CurrentCharacter_->setLeft(static_cast<std::int16_t>(place.x()));
        CurrentCharacter_->setTop(static_cast<std::int16_t>(place.y()));
        CurrentCharacter_->Show();
        applyBalloonChoice();
        if (afterSuccess)
            afterSuccess();
        return true;
    } catch (const std::exception &e) {
        const auto *app = dynamic_cast<const AppError *>(&e);
        if (!app || app->number() != err::DialogCancelled)
            MsgBox(this, QStringLiteral("There was an error opening the file ") + CommonDialog1.FileName);
        if (!unloaded)
            return false;
        disconnect(relay_);
        CurrentCharacter_ = nullptr;
        // A character loaded before the failure goes too: nothing stays on
        // the desktop that the window can no longer show, hide or silence.
        if (MyAgent->Characters().find(kCharacterId))
            MyAgent->Characters().Unload(kCharacterId);
        return false;
    }
}

void frmFlash::speak(const QString &text)
{
    if (!CurrentCharacter_ && !access::screenReaderSpeaks())
        throw AppError(err::NoCharacter, noCharacterMessage());
    say(text);
}

void frmFlash::speakOrNote(const QString &text)
{
    if (CurrentCharacter_ || access::screenReaderSpeaks())
        say(text);
    else
        speechMissed_ = true;
}

void frmFlash::say(const QString &text)
{
    // Screen readers hear it too; when the user lets the screen reader do
    // the speaking, the character stays silent and no character is needed.
    access::announce(this, text);
    if (!access::screenReaderSpeaks())
        CurrentCharacter_->Speak(text);
}

void frmFlash::tellMissingCharacter()
{
    if (speechMissed_)
        MsgBox(this, noCharacterMessage());
    speechMissed_ = false;
}

void frmFlash::answerStep()
{
    if (Check2->isChecked()) {
        Text2->show();
        speak(Text2->toPlainText());
    } else {
        Text2->hide();
    }
}

void frmFlash::openSection(const SectionInfo &section)
{
    speechMissed_ = false;
    try {
        datPrimaryRS.RecordSource = section.table;
        datPrimaryRS.Refresh();
    } catch (const AppError &e) {
        MsgBox(this, e.description());
        return;
    }
    section_ = section;
    applySpeechLanguage();
    // The go-to list, once filled, offers a named section's questions (the
    // classic sections their 40).
    const int goTo = decks::isClassicSection(section) ? kQuestionsPerSection : datPrimaryRS.RecordCount();
    if (Combo1->count() > 0 && Combo1->count() != goTo) {
        Combo1->clear();
        for (int n = 1; n <= goTo; ++n)
            Combo1->addItem(QString::number(n));
        Combo1->setCurrentIndex(-1);
    }
    Text1->show();
    Text2->hide();
    for (QWidget *control : { static_cast<QWidget *>(Text3), static_cast<QWidget *>(Text4),
             static_cast<QWidget *>(Text5), static_cast<QWidget *>(Combo1), static_cast<QWidget *>(Picture1),
             static_cast<QWidget *>(Picture2), static_cast<QWidget *>(Picture3) })
        control->show();
    Text5->setText(decks::sectionCaption(section));
    // A title longer than the label shows its beginning; all of it on hover.
    Text5->setCursorPosition(0);
    // Tool tips read markup; a title is plain text.
    Text5->setToolTip(decks::isClassicSection(section) ? QString() : Qt::convertFromPlainText(section.title));
    stopSpeakingOnMove(mnuStopSpeaking, CurrentCharacter());
    speakOrNote(decks::sectionAnnouncement(section));
    speakOrNote(Text1->toPlainText());
    clearGoTo();
    Text2->setVisible(Check2->isChecked());
    tellMissingCharacter();
}

void frmFlash::openSectionButton(int button)
{
    // A bank that could not be opened is tried again, as each section once was.
    if (bank_.sections.empty()) {
        try {
            bank_ = datPrimaryRS.BankDescription();
        } catch (const AppError &e) {
            MsgBox(this, e.description());
            return;
        }
        showBankSections();
    }
    if (const std::optional<SectionInfo> section = buttonSection(button))
        openSection(*section);
}

void frmFlash::Command1_Click()
{
    openSectionButton(0);
}

void frmFlash::Command6_Click()
{
    openSectionButton(1);
}

void frmFlash::Command4_Click()
{
    openSectionButton(2);
}

void frmFlash::Command7_Click()
{
    openSectionButton(3);
}

void frmFlash::Picture1_Click()
{
    clearGoTo();
    try {
        if (datPrimaryRS.AbsolutePosition() > 0)
            datPrimaryRS.MovePrevious();
        stopSpeakingOnMove(mnuStopSpeaking, CurrentCharacter());
        speak(Text1->toPlainText());
        answerStep();
    } catch (const AppError &e) {
        MsgBox(this, e.description());
    }
}

void frmFlash::Picture3_Click()
{
    clearGoTo();
    try {
        datPrimaryRS.MoveNext();
        if (datPrimaryRS.EOF())
            datPrimaryRS.MoveLast();
        stopSpeakingOnMove(mnuStopSpeaking, CurrentCharacter());
        speak(Text1->toPlainText());
        answerStep();
    } catch (const AppError &e) {
        MsgBox(this, e.description());
    }
}

void frmFlash::Timer1_Timer()
{
    clearGoTo();
    try {
        bool isNumber = false;
        const double number = Text3->text().trimmed().toDouble(&isNumber);
        if (!isNumber)
            throw AppError(err::TypeMismatch, QStringLiteral("Type mismatch"));
        stopSpeakingOnMove(mnuStopSpeaking, CurrentCharacter());
        // 40 in the classic sections; a named section's last question.
        const int last = section_ && !decks::isClassicSection(*section_) ? datPrimaryRS.RecordCount()
                                                                          : kQuestionsPerSection;
        if (number != last) {
            datPrimaryRS.MoveNext();
            if (datPrimaryRS.EOF())
                datPrimaryRS.MoveLast();
            speak(Text1->toPlainText());
        } else {
            speak(kWrapMessage);
            datPrimaryRS.MoveFirst();
        }
        answerStep();
    } catch (const AppError &e) {
        MsgBox(this, e.description());
    }
}

void frmFlash::Combo1_Click()
{
    speechMissed_ = false;
    try {
        bool isNumber = false;
        const double picked = Combo1->currentText().trimmed().toDouble(&isNumber);
        if (!isNumber)
            throw AppError(err::TypeMismatch, QStringLiteral("Type mismatch"));
        datPrimaryRS.MoveFirst();
        datPrimaryRS.Move(static_cast<int>(std::nearbyint(picked - 1)));
        if (datPrimaryRS.BOF())
            datPrimaryRS.MoveFirst();
        if (datPrimaryRS.EOF())
            datPrimaryRS.MoveLast();
        stopSpeakingOnMove(mnuStopSpeaking, CurrentCharacter());
        speakOrNote(Text1->toPlainText());
    } catch (const AppError &e) {
        MsgBox(this, e.description());
        return;
    }
    tellMissingCharacter();
}

void frmFlash::Check2_Click()
{
    if (!Check2->isChecked()) {
        Text2->hide();
        return;
    }
    speechMissed_ = false;
    Text2->show();
    speakOrNote(Text2->toPlainText());
    tellMissingCharacter();
}

void frmFlash::Picture2_Click()
{
    speechMissed_ = false;
    Text2->show();
    speakOrNote(Text2->toPlainText());
    tellMissingCharacter();
}

void frmFlash::Check3_Click()
{
    if (Check3->isChecked())
        Timer1->start(); // a fresh period; the first tick comes a whole interval later
    else
        Timer1->stop();
}

void frmFlash::Check1_Click()
{
    if (!CurrentCharacter_)
        return;
    CurrentCharacter_->Balloon().setStyle(Check1->isChecked() ? kBalloonOn : kBalloonOff);
}

void frmFlash::applyBalloonChoice()
{
    // The box and the balloon agree from the moment a character arrives:
    // with the box cleared its balloon is switched off; with the box ticked
    // it keeps its own style, and the box shows whether that style has one.
    AgentBalloon &balloon = CurrentCharacter_->Balloon();
    if (!Check1->isChecked())
        balloon.setStyle(kBalloonOff);
    else
        Check1->setChecked((balloon.Style() & kBalloonOnBit) != 0);
}

void frmFlash::setCharacterShown(bool shown)
{
    if (!CurrentCharacter_)
        return;
    if (shown)
        CurrentCharacter_->Show();
    else
        CurrentCharacter_->Hide();
}

void frmFlash::Label7_Click()
{
    Option1[0]->setChecked(true);
    setCharacterShown(true);
}

void frmFlash::Label6_Click()
{
    Option1[1]->setChecked(true);
    setCharacterShown(false);
}

void frmFlash::Option1_Click(int)
{
    if (Option1[1]->isChecked()) {
        setCharacterShown(false);
    } else {
        Option1[0]->setChecked(true);
        setCharacterShown(true);
    }
}

void frmFlash::Command3_Click()
{
    // A start without a character left the go-to list empty; the first
    // character chosen later fills it.
    if (ChooseCharacter() && Combo1->count() == 0)
        fillQuestionList();
}

void frmFlash::Command5_Click()
{
    Forms::instance().open(QStringLiteral("frmCFonts"));
}

void frmFlash::Command9_Click()
{
    Forms::instance().open(QStringLiteral("frmWallpaper"));
}

void frmFlash::mnuAbout_Click()
{
    Forms::instance().open(QStringLiteral("FrmAbout"));
}

void frmFlash::mnuZentraBrainDumps_Click()
{
    links::ZentraBrainDumps_Click(this);
}

void frmFlash::mnuZentraBook_Click()
{
    links::ZentraBook_Click(this);
}

void frmFlash::Picture5_Click()
{
    Forms &forms = Forms::instance();
    const bool registered = forms.find(QStringLiteral("frmFlash")) == this;
    for (const char *name : { "frmFlash", "frmIntro", "frmCFonts", "FrmAbout", "frmWallpaper" })
        forms.close(QString::fromLatin1(name));
    // A window made outside the registry closes itself.
    if (!registered)
        close();
}

void frmFlash::replaceTile(const QPixmap &picture)
{
    background_.replaceTile(picture, client_);
}

void frmFlash::paintClient(QPainter &painter)
{
    background_.paintStep(painter);
}

void frmFlash::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    background_.sizeStep(this);
}

} // namespace parlova
