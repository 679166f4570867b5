#include "learning/study.h"

#include "access/windows.h"
#include "bank/question_bank.h"
#include "bank/question_cursor.h"
#include "learning/bank_keys.h"
#include "learning/fit_scheduling_window.h"
#include "learning/fsrs_fit.h"
#include "learning/grade_history.h"
#include "learning/progress_store.h"
#include "learning/progress_sync.h"
#include "learning/statistics.h"
#include "learning/statistics_window.h"
#include "platform/errors.h"
#include "platform/fitted_text.h"
#include "platform/message_box.h"
#include "platform/metrics.h"
#include "platform/user_settings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDir>
#include <QSettings>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTimer>

#include <utility>

namespace parlova::learning {

namespace {

// The free band between the answer box (bottom 5960) and the picture
// buttons (top 6270), across the width of the text boxes, in twips.
constexpr int kBandLeft = 240;
constexpr int kBandTop = 5975;
constexpr int kBandWidth = 8015;
constexpr int kBandHeight = 285;

const char *const kGradeNames[] = { "Again", "Hard", "Good", "Easy" };
// How often grades kept in memory for want of disk room are tried again.
constexpr int kRetryUnsavedMs = 30'000;

class MessageBoxPrompts final : public StudyPrompts {
public:
    bool yesNo(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
};

std::unique_ptr<StudyPrompts> &promptsSlot()
{
    static std::unique_ptr<StudyPrompts> prompts;
    return prompts;
}

// Reads a bank's question keys from the bank itself. Touches nothing but the
// file, so it may run on any thread.
BankKeys readBankKeys(const QString &file, const QString &password)
{
    const std::unique_ptr<QuestionBank> bank = QuestionBank::open(file, password);
    BankKeys keys;
    keys.identity = bankIdentity(file, bank->info().described ? bank->info().identity : QString());
    // Every section the bank lists (the classic four for a bank that lists none).
    for (const SectionInfo &listed : bank->info().sections) {
        const QString &table = listed.table;
        if (!bank->hasTable(table))
            continue;
        BankKeys::Section section { table, {} };
        const std::vector<QuestionRecord> rows = bank->readSection(table);
        std::vector<QString> identities = questionIdentities(keys.identity, table, rows);
        section.questions.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A question with neither an identity nor a number has nothing
            // to keep its grades under.
            if (identities[i].isEmpty())
                continue;
            // The texts stay in the bank: a review shows them through the window's cursor.
            section.questions.push_back({ { table, std::move(identities[i]) }, int(i), QString(), QString() });
        }
        keys.sections.push_back(std::move(section));
    }
    return keys;
}

// The identities of the bank's questions it lists none for, derived from
// one bank identity and from another: what moves with grades kept under
// the file's content hash to the bank's ID.
std::vector<std::pair<QString, QString>> derivedRenames(
    const QString &file, const QString &password, const QString &from, const QString &to)
{
    const std::unique_ptr<QuestionBank> bank = QuestionBank::open(file, password);
    std::vector<std::pair<QString, QString>> out;
    for (const SectionInfo &listed : bank->info().sections) {
        if (!bank->hasTable(listed.table))
            continue;
        const std::vector<QuestionRecord> rows = bank->readSection(listed.table);
        const std::vector<qint64> hashes = questionTextHashes(rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            bool isNumber = false;
            const qint64 id = rows[i].id.toLongLong(&isNumber);
            if (rows[i].identity.isEmpty() && isNumber)
                out.emplace_back(bankQuestionIdentity(from, listed.table, id, hashes[i]),
                    bankQuestionIdentity(to, listed.table, id, hashes[i]));
        }
    }
    return out;
}

} // namespace

StudyPrompts &StudyPrompts::current()
{
    static MessageBoxPrompts real;
    return promptsSlot() ? *promptsSlot() : real;
}

void StudyPrompts::setCurrent(std::unique_ptr<StudyPrompts> prompts) { promptsSlot() = std::move(prompts); }

StudySettings StudySettings::load()
{
    const QSettings ini(userSettingsPath(), QSettings::IniFormat);
    StudySettings s;
    bool ok = false;
    const double r = ini.value(QStringLiteral("learning/desiredRetention")).toDouble(&ok);
    if (ok && r >= 0.7 && r <= 0.99)
        s.desiredRetention = r;
    const int n = ini.value(QStringLiteral("learning/newPerDay")).toInt(&ok);
    if (ok && n >= 0 && n <= 9999)
        s.newPerDay = n;
    const QVariant fuzz = ini.value(QStringLiteral("learning/fuzz"));
    if (fuzz.isValid())
        s.fuzz = fuzz.toBool();
    const int hour = ini.value(QStringLiteral("learning/nextDayStartsAt")).toInt(&ok);
    if (ok && hour >= 0 && hour <= 23)
        s.rolloverHour = hour;
    const QString weights = ini.value(QStringLiteral("learning/weights")).toString();
    if (const std::optional<fsrs::Weights> w = fsrs::parseWeights(weights.toStdString()))
        s.weights = *w;
    return s;
}

void StudySettings::saveWeights(const fsrs::Weights &weights)
{
    QSettings ini(userSettingsPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("learning/weights"), QString::fromStdString(fsrs::weightsText(weights)));
    ini.sync();
}

std::shared_ptr<const LearnerDays> StudySettings::days() const
{
    return std::make_shared<const LearnerDays>(rolloverHour);
}

fsrs::Parameters StudySettings::parameters() const
{
    fsrs::Parameters p;
    p.w = weights;
    p.desiredRetention = desiredRetention;
    p.orderFirstIntervals = true;
    return p;
}

fsrs::Scheduler StudySettings::scheduler() const
{
    return fsrs::Scheduler(parameters(), days());
}

QString Study::sectionTitle(const QString &table)
{
    if (sectionTables().contains(table) && table.size() == 8)
        return QStringLiteral("Section ") + table.right(1);
    return table;
}

QString Study::captionOf(const QString &table) const
{
    return c_.sectionCaption ? c_.sectionCaption(table) : sectionTitle(table);
}

Study::Study(QMenu *menu, QuizControls controls, QObject *parent)
    : QObject(parent)
    , c_(std::move(controls))
    , clock_([] { return QDateTime::currentMSecsSinceEpoch(); })
    , progressPath_(ProgressStore::defaultPath())
{
    setObjectName(QStringLiteral("Study"));
    QMenu *review = menu->addMenu(QStringLiteral("Review Due Questions"));
    reviewBank_ = review->addAction(QStringLiteral("Whole Bank"), this, &Study::reviewWholeBank);
    reviewSection_ = review->addAction(QStringLiteral("Current Section"), this, &Study::reviewCurrentSection);
    connect(review, &QMenu::aboutToShow, this, [this] {
        reviewSection_->setText(
            QStringLiteral("Current Section (%1)").arg(captionOf(c_.cursor->sectionTable)));
    });
    menu->addAction(QStringLiteral("Statistics..."), this, &Study::showStatisticsWindow);
    fitScheduling_ = menu->addAction(QStringLiteral("Fit Scheduling to My Reviews..."), this, &Study::fitScheduling);
    connect(menu, &QMenu::aboutToShow, this, &Study::readKeysAhead);
    connect(menu, &QMenu::aboutToShow, this, &Study::updateFitAction);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Forget Progress..."), this, &Study::forgetProgress);
    if (c_.optionsMenu)
        sync_ = new ProgressSync(c_.optionsMenu, c_.window, [this] { return progressPath_; }, this);

    band_ = new QWidget(c_.client);
    band_->setObjectName(QStringLiteral("gradeBand"));
    band_->setGeometry(twipsRect(kBandLeft, kBandTop, kBandWidth, kBandHeight));
    auto *layout = new QHBoxLayout(band_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(twipsToPxX(60));
    for (int r = 1; r <= 4; ++r) {
        auto *button = new QPushButton(band_);
        button->setObjectName(QStringLiteral("cmdGrade%1").arg(r));
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(r == 1 ? QStringLiteral("Again (key 1): the question comes back in this review, a few "
                                                   "questions on")
                                  : QStringLiteral("%1 (key %2)").arg(QString::fromLatin1(kGradeNames[r - 1])).arg(r));
        const auto rating = static_cast<fsrs::Rating>(r);
        connect(button, &QPushButton::clicked, this, [this, rating] { grade(rating); });
        layout->addWidget(button);
        buttons_[std::size_t(r - 1)] = button;
    }
    band_->hide();

    // The band follows the answer box: it shows when the answer shows, and
    // names the intervals of whatever question the cursor moved to (auto-next
    // and Previous move it with the answer shown).
    c_.answerText->installEventFilter(this);
    connect(c_.questionText, &QPlainTextEdit::textChanged, this, [this] {
        // A review moving the cursor sets the band once the cursor is there.
        if (!session_ || showing_)
            return;
        // The window is about to read another question (Previous, Next,
        // auto-next, the go-to list): the review's start is said first.
        announce();
        updateBand();
    });
    // Keys 1 to 4 grade wherever the focus is in the quiz window while the
    // band shows, except in the go-to box, which takes digits as typing.
    QCoreApplication::instance()->installEventFilter(this);
    for (QAbstractButton *button : c_.sectionButtons)
        connect(button, &QAbstractButton::clicked, this, &Study::leaveReview);
}

Study::~Study()
{
    // The folder's merges end, and the progress file loses its grade log,
    // before the progress file closes.
    delete sync_;
    sync_ = nullptr;
    // Nothing of the window may be reached once the hook is gone.
    QCoreApplication::instance()->removeEventFilter(this);
    if (c_.answerText)
        c_.answerText->removeEventFilter(this);
}

StatisticsWindow *Study::statisticsWindow() const
{
    return statistics_.data();
}

FitSchedulingWindow *Study::fitSchedulingWindow() const
{
    return fitWindow_.data();
}

bool Study::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == c_.answerText && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // Shown by Answer or Show Answers, which read it next.
        if (event->type() == QEvent::Show && !showing_)
            announce();
        updateBand();
    } else if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && session_) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        const bool digit = key->key() >= Qt::Key_1 && key->key() <= Qt::Key_4
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // With the answer hidden a grade key grades nothing and types
        // nothing (not even into the go-to box): the user is told why.
        const bool early = !band_->isVisible();
        if (digit && widget && widget->window() == c_.window
            && (early || widget != c_.goToList->lineEdit())) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept(); // ours, not a shortcut's
                return true;
            }
            if (key->isAutoRepeat())
                return true;
            if (early)
                access::announce(c_.window, QStringLiteral("Show the answer first, then grade it with 1 to 4"));
            else
                grade(static_cast<fsrs::Rating>(key->key() - Qt::Key_0));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

ProgressStore *Study::progress()
{
    if (store_)
        return store_.get();
    try {
        store_ = ProgressStore::open(progressPath_);
        if (sync_)
            sync_->attach(*store_);
    } catch (const AppError &e) {
        showMessage(c_.window,
            e.description()
                + QStringLiteral(
                    " Grades cannot be kept until the file is moved away; the quiz works as before."));
    }
    return store_.get();
}

bool Study::loadQuestions(ProgressStore &store)
{
    const QString file = c_.cursor->bankFile;
    // Taken before the bank is read: a file changing meanwhile is read again next time.
    const QString stamp = bankFileStamp(file);
    if (keysInMemory(file, stamp))
        return true;
    std::optional<BankKeys> keys = loadBankKeys(store, file, stamp);
    if (!keys) {
        try {
            if (readingAhead(file, stamp))
                keys = ahead_.get();
            else
                keys = readBankKeys(file, connectPassword(c_.cursor->connectString).value_or(QString()));
        } catch (const AppError &e) {
            showMessage(c_.window, e.description());
            return false;
        }
        saveBankKeys(store, file, stamp, *keys);
        // Grades kept under the file's content hash, as before banks' IDs
        // were read, move to its ID (the file is hashed only when some grades
        // are kept that way). Where that cannot be done they stay as they were.
        if (keys->identity.startsWith(QLatin1String("uuid:"))) {
            try {
                if (store.hasIdentityLike(QStringLiteral("sha256:"))) {
                    const QString hashed = bankIdentity(file);
                    if (store.findBank(hashed))
                        store.adoptIdentity(hashed, keys->identity,
                            derivedRenames(file, connectPassword(c_.cursor->connectString).value_or(QString()),
                                hashed, keys->identity));
                }
            } catch (const AppError &) {
            }
        }
    }
    std::vector<BankSectionQuestions> sections;
    auto whole = std::make_shared<std::vector<ReviewQuestion>>();
    std::size_t total = 0;
    for (const BankKeys::Section &section : keys->sections)
        total += section.questions.size();
    whole->reserve(total);
    for (BankKeys::Section &section : keys->sections) {
        const std::size_t begin = whole->size();
        whole->insert(whole->end(), std::make_move_iterator(section.questions.begin()),
            std::make_move_iterator(section.questions.end()));
        sections.push_back({ section.table, begin, whole->size() });
    }
    bankIdentity_ = keys->identity;
    wholeBank_ = std::move(whole);
    bank_ = std::move(sections);
    bankFile_ = file;
    bankStamp_ = stamp;
    return true;
}

bool Study::keysInMemory(const QString &file, const QString &stamp) const
{
    return !stamp.isEmpty() && file == bankFile_ && stamp == bankStamp_ && wholeBank_;
}

bool Study::readingAhead(const QString &file, const QString &stamp) const
{
    return ahead_.valid() && file == aheadFile_ && stamp == aheadStamp_;
}

void Study::readKeysAhead()
{
    const QString file = c_.cursor->bankFile;
    if (file.isEmpty())
        return;
    const QString stamp = bankFileStamp(file);
    if (stamp.isEmpty() || keysInMemory(file, stamp))
        return;
    if (readingAhead(file, stamp))
        return;
    // Kept keys need no reading. The progress file is looked at only when it
    // is open already: a look at the menu neither makes one nor reports on one.
    if (store_ && hasBankKeys(*store_, file, stamp))
        return;
    const QString password = connectPassword(c_.cursor->connectString).value_or(QString());
    ahead_ = std::async(std::launch::async, [file, password] { return readBankKeys(file, password); });
    aheadFile_ = file;
    aheadStamp_ = stamp;
}

void Study::reviewWholeBank()
{
    startReview(QString());
}

void Study::reviewCurrentSection()
{
    startReview(c_.cursor->sectionTable);
}

void Study::startReview(const QString &section)
{
    leaveReview();
    ProgressStore *store = progress();
    if (!store || !loadQuestions(*store))
        return;
    Questions scope = section.isEmpty() ? wholeBank_ : std::make_shared<const std::vector<ReviewQuestion>>();
    for (const BankSectionQuestions &s : bank_)
        if (!section.isEmpty() && s.table == section)
            scope = std::make_shared<const std::vector<ReviewQuestion>>(
                wholeBank_->begin() + std::ptrdiff_t(s.begin), wholeBank_->begin() + std::ptrdiff_t(s.end));
    const StudySettings settings = StudySettings::load();
    try {
        session_ = std::make_unique<ReviewSession>(*store, store->bankNumber(bankIdentity_), settings.scheduler(),
            ReviewSession::Options { .newPerDay = settings.newPerDay, .againGap = 3, .fuzz = settings.fuzz });
        const qint64 t = now();
        session_->start(scope, t, settings.days()->startOfDayAt(t));
    } catch (const AppError &e) {
        session_.reset();
        showMessage(c_.window, e.description());
        return;
    }
    if (!session_->current()) {
        finishReview();
        return;
    }
    // The first question shows at once; the review's length needs the whole
    // queue, which is built once it shows, and only then does the character
    // say "Review (N questions)" and read the question, as ever in that order.
    announcing_ = true;
    showNext();
    if (announcing_)
        QTimer::singleShot(0, this, &Study::announce);
}

void Study::announce()
{
    if (!announcing_)
        return;
    announcing_ = false;
    QStringList held = std::exchange(heldSpeech_, {});
    if (!session_)
        return;
    const std::size_t due = session_->remaining();
    c_.speak({ due == 1 ? QStringLiteral("Review (1 question)")
                        : QStringLiteral("Review (%1 questions)").arg(due) },
        {});
    if (!held.isEmpty())
        c_.speak(held, heldSection_);
}

void Study::leaveReview()
{
    // What a review that was started says is said, whatever comes next.
    announce();
    if (session_ && session_->unsaved() > 0) {
        // Its grades still wait for room on the disk.
        unsavedReviews_.push_back(std::move(session_));
    } else if (session_) {
        // A large review's queue and cards are let go after whatever comes
        // next has shown, not before.
        retired_ = std::move(session_);
        QTimer::singleShot(0, this, [this] { retired_.reset(); });
    }
    updateBand();
}

void Study::showNext()
{
    while (const ReviewQuestion *question = session_->current()) {
        if (showQuestion(*question))
            return;
        // No longer in the bank as it was read (the file changed since). The
        // length is the one the review started with, said before the skip.
        announce();
        session_->skip();
    }
    finishReview();
}

bool Study::showQuestion(const ReviewQuestion &question)
{
    QuestionCursor &cursor = *c_.cursor;
    showing_ = true;
    const auto shown = qScopeGuard([this] { showing_ = false; });
    try {
        if (cursor.sectionTable != question.key.section || !cursor.isOpen()) {
            cursor.sectionTable = question.key.section;
            cursor.open();
        }
        cursor.moveFirst();
        if (question.position > 0)
            cursor.moveBy(question.position);
    } catch (const AppError &e) {
        showMessage(c_.window, e.description());
        return false;
    }
    const std::optional<ReviewQuestion> moved = shownQuestion();
    if (!moved || moved->key != question.key)
        return false;
    c_.questionText->show();
    for (QWidget *control : c_.questionControls)
        control->show();
    showFitted(c_.sectionBox, captionOf(question.key.section));
    c_.goToList->clearEditText();
    QStringList texts { c_.questionText->toPlainText() };
    if (c_.showAnswersBox->isChecked()) {
        c_.answerText->show();
        texts << c_.answerText->toPlainText();
    } else {
        c_.answerText->hide();
    }
    updateBand();
    if (announcing_) {
        heldSpeech_ = texts;
        heldSection_ = question.key.section;
    } else {
        c_.speak(texts, question.key.section);
    }
    return true;
}

void Study::finishReview()
{
    announce();
    const QString summary = session_ ? session_->summary(now()) : QString();
    session_.reset();
    updateBand();
    if (!summary.isEmpty())
        c_.speak({ summary }, {});
}

std::optional<ReviewQuestion> Study::shownQuestion() const
{
    const QuestionCursor &cursor = *c_.cursor;
    if (!cursor.isOpen() || cursor.position() < 0)
        return std::nullopt;
    const QuestionRecord record = cursor.current();
    const QString identity = recordIdentity(
        bankIdentity_, cursor.sectionTable, record, questionTextHash(record.question, record.answer));
    if (identity.isEmpty())
        return std::nullopt;
    return ReviewQuestion { { cursor.sectionTable, identity }, cursor.position(), record.question, record.answer };
}

void Study::updateBand()
{
    const std::optional<ReviewQuestion> shown = session_ ? shownQuestion() : std::nullopt;
    const bool visible = shown && c_.answerText->isVisibleTo(c_.client);
    if (visible) {
        const std::array<int, 4> days = session_->intervals(shown->key, now());
        // Again brings the question back in this review (and due again the
        // next day): what the learner sees next, and never the same promise
        // as Hard's. Hard, Good and Easy are kept in order by the scheduler.
        buttons_[0]->setText(QStringLiteral("Again: soon"));
        for (std::size_t i = 1; i < 4; ++i)
            buttons_[i]->setText(
                QStringLiteral("%1: %2").arg(QString::fromLatin1(kGradeNames[i]), intervalText(days[i])));
        band_->raise();
    }
    band_->setVisible(visible);
}

void Study::grade(fsrs::Rating rating)
{
    if (!session_ || !band_->isVisible())
        return;
    announce();
    const std::optional<ReviewQuestion> shown = shownQuestion();
    if (!shown)
        return;
    // What the grade was and what it gives, as its button said.
    const QString given = buttons_[std::size_t(int(rating) - 1)]->text();
    try {
        // On disk before the next question shows (or, on a full disk, in
        // memory until there is room).
        session_->grade(*shown, rating, now());
    } catch (const AppError &e) {
        showMessage(c_.window, e.description());
        return;
    }
    writeUnsavedGrades();
    // Read out before the next question.
    access::announce(c_.window, QStringLiteral("Graded %1").arg(given));
    showNext();
}

void Study::writeUnsavedGrades()
{
    std::size_t left = 0;
    try {
        if (session_)
            session_->writeUnsaved();
        std::erase_if(unsavedReviews_, [](const std::unique_ptr<ReviewSession> &r) { return r->writeUnsaved(); });
    } catch (const AppError &e) {
        showMessage(c_.window, e.description());
    }
    if (session_)
        left += session_->unsaved();
    for (const auto &r : unsavedReviews_)
        left += r->unsaved();
    if (left > 0 && !toldDiskFull_) {
        // Said once, however many grades follow; the review moves on.
        toldDiskFull_ = true;
        showMessage(c_.window,
            QStringLiteral("There is no room left on the disk for your progress file \"%1\". Your grades are kept "
                           "in memory and written as soon as there is room again; if the program ends before "
                           "that, the grades given since are lost.")
                .arg(QDir::toNativeSeparators(progressPath_)));
    }
    if (left > 0) {
        if (!retryUnsaved_) {
            retryUnsaved_ = new QTimer(this);
            retryUnsaved_->setInterval(kRetryUnsavedMs);
            connect(retryUnsaved_, &QTimer::timeout, this, &Study::writeUnsavedGrades);
        }
        retryUnsaved_->start();
    } else if (toldDiskFull_) {
        toldDiskFull_ = false;
        if (retryUnsaved_)
            retryUnsaved_->stop();
        showMessage(c_.window,
            QStringLiteral("There is room on the disk again: the grades kept in memory are written to \"%1\".")
                .arg(QDir::toNativeSeparators(progressPath_)));
    }
}

void Study::showStatisticsWindow()
{
    ProgressStore *store = progress();
    if (!store || !loadQuestions(*store))
        return;
    std::vector<SectionQuestions> sections;
    for (const BankSectionQuestions &s : bank_) {
        SectionQuestions section { s.table, captionOf(s.table), {} };
        section.questions.reserve(s.end - s.begin);
        for (std::size_t i = s.begin; i < s.end; ++i)
            section.questions.push_back((*wholeBank_)[i].key);
        sections.push_back(std::move(section));
    }
    try {
        const Statistics figures = computeStatistics(
            *store, store->findBank(bankIdentity_).value_or(-1), sections, now(), *StudySettings::load().days());
        if (!statistics_)
            statistics_ = new StatisticsWindow(c_.window);
        statistics_->showStatistics(figures, QFileInfo(bankFile_).fileName());
        statistics_->show();
        statistics_->raise();
        statistics_->activateWindow();
    } catch (const AppError &e) {
        showMessage(c_.window, e.description());
    }
}

void Study::updateFitAction()
{
    // Grades unknown (a progress file not opened yet) leave it to the click.
    qint64 grades = -1;
    if (store_) {
        try {
            grades = countGrades(*store_);
        } catch (const AppError &) {
        }
    } else if (!QFileInfo::exists(progressPath_)) {
        grades = 0;
    }
    const bool enough = grades < 0 || grades >= kGradesToFit;
    fitScheduling_->setEnabled(enough);
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    fitScheduling_->setText(enough ? QStringLiteral("Fit Scheduling to My Reviews...")
                                   : QStringLiteral("Fit Scheduling to My Reviews... (after %1 grades; %2 so far)")
                                         .arg(english.toString(kGradesToFit), english.toString(grades)));
}

void Study::fitScheduling()
{
    ProgressStore *store = progress();
    if (!store)
        return;
    qint64 grades = 0;
    try {
        grades = countGrades(*store);
    } catch (const AppError &e) {
        showMessage(c_.window, e.description());
        return;
    }
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    if (grades < kGradesToFit) {
        showMessage(c_.window,
            QStringLiteral("Fitting the scheduler to your reviews needs at least %1 grades; you have given %2 so far.")
                .arg(english.toString(kGradesToFit), english.toString(grades)));
        return;
    }
    if (fitWindow_) {
        fitWindow_->raise();
        fitWindow_->activateWindow();
        return;
    }
    const StudySettings settings = StudySettings::load();
    auto *window
        = new FitSchedulingWindow(c_.window, progressPath_, settings.parameters(), settings.days(), settings.fuzz);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    // A review under way holds the cards as they were: it ends first.
    connect(window, &FitSchedulingWindow::aboutToReschedule, this, &Study::leaveReview);
    connect(window, &FitSchedulingWindow::rescheduled, this,
        [](const fsrs::Weights &weights) { StudySettings::saveWeights(weights); });
    fitWindow_ = window;
    window->show();
    window->start();
}

void Study::forgetProgress()
{
    const QString bankName = QFileInfo(c_.cursor->bankFile).fileName();
    if (!StudyPrompts::current().yesNo(c_.window, kProgramTitle,
            QStringLiteral("Forget every grade given to the questions of \"%1\"? Their reviews start again from "
                           "the beginning. This cannot be undone.")
                .arg(bankName)))
        return;
    ProgressStore *store = progress();
    if (!store || !loadQuestions(*store))
        return;
    leaveReview();
    try {
        // With a folder, forgotten on every computer through the journal.
        if (const auto bank = store->findBank(bankIdentity_))
            if (!sync_ || !sync_->forget(*bank, now()))
                store->forget(*bank);
    } catch (const AppError &e) {
        showMessage(c_.window, e.description());
    }
}

} // namespace parlova::learning
