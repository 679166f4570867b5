/*
 * Adds File menu entries to open a question bank and to import questions, plus an export entry
 * once enableExport has been called. Imports and exports run as background jobs, each with its own
 * non-modal progress window. At most one import and one export run at a time: job_ or exportJob_
 * is non-null while a job runs, and its menu entry stays disabled. A timer polls the running job
 * every kProgressMs to move the bar. Cancel only asks the job to stop and leaves the window up
 * until the job's finished signal; that handler stops the timer, deletes the window and job later,
 * re-enables the entry and reports the outcome.
 */
#include "decks/bank_menu.h"

#include "decks/deck_import.h"
#include "decks/export_job.h"
#include "decks/import_job.h"
#include "decks/user_banks.h"
#include "platform/errors.h"
#include "platform/message_box.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QAction>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace parlova::decks {

namespace {

// How often the progress window looks at the import.
constexpr int kProgressMs = 100;

// Runs the dialog; the chosen path, or empty on cancel.
QString ask(QWidget *parent, FileOpenDialog &dialog, const QString &filter)
{
    // With raiseOnCancel set, a cancelled dialog throws an AppError; only err::DialogCancelled is
    // turned into an empty result below, and any other error propagates.
    dialog.raiseOnCancel = true;
    dialog.flags = 4;
    dialog.initialFolder = userBankFolder();
    dialog.filter = filter;
    dialog.filterIndex = 1;
    // Cleared so that the returned name is only what this run of the dialog chose.
    dialog.fileName.clear();
    try {
        dialog.showOpen(parent);
    } catch (const AppError &e) {
        if (e.number() != err::DialogCancelled)
            throw;
        return {};
    }
    return dialog.fileName;
}

// What an export starts in: the user's documents, else home.
QString exportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents location is empty or is not an existing
    // folder.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

std::optional<ExportChoice> askExportChoice(QWidget *parent, const QString &bankTitle)
{
    ExportDialog dialog(bankTitle, exportFolder(), parent);
    // std::nullopt means the dialog was closed without being accepted.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

// The window that shows how far long work has come and offers Cancel,
// which the window never waits for.
QProgressDialog *workProgress(QWidget *window, const QString &name, const QString &title, const QString &text,
    const QString &cancelName)
{
    auto *dialog = new QProgressDialog(window);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::NonModal);
    // The window is not deleted on close; the owner deletes it, through deleteLater in the
    // finished handler or in the destructor.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *label = new QLabel(dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    dialog->setLabel(label);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(cancelName);
    dialog->setCancelButton(cancel);
    dialog->setAutoClose(false);
    // Without these two, reaching the maximum value would hide or reset the window before the job
    // reports its end.
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // A range of 0 to 0 shows a busy indicator until the job reports a share.
    dialog->setRange(0, 0);
    dialog->setLabelText(text);
    dialog->setAccessibleName(title);
    dialog->setAccessibleDescription(text);
    // Cancel stops the work; the window stays until the worker has
    // cleaned up after itself.
    QObject::disconnect(dialog, &QProgressDialog::canceled, dialog, &QProgressDialog::cancel);
    return dialog;
}

} // namespace

QString chooseQuestionBank(QWidget *parent, FileOpenDialog &dialog)
{
    // The filter is label|pattern pairs; ask selects the first pair through filterIndex 1.
    return ask(parent, dialog, QStringLiteral("Question Banks (*.mdb)|*.mdb|All Files (*)|*"));
}

BankMenu::BankMenu(QMenu *fileMenu, QWidget *window, Password password, OpenBank openBank)
    : QObject(window)
    , window_(window)
    , password_(std::move(password))
    , openBank_(std::move(openBank))
{
    fileMenu->addAction(QStringLiteral("Open Question Bank..."), this, &BankMenu::chooseBankToOpen);
    importEntry_ = fileMenu->addAction(QStringLiteral("Import Questions..."), this, &BankMenu::importQuestions);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressMs);
    // The timer is only started when an import begins and stopped in importFinished.
    connect(progressTimer_, &QTimer::timeout, this, &BankMenu::showImportProgress);
}

BankMenu::~BankMenu()
{
    // A running import is cancelled and waited for (ImportJob's destructor),
    // and so is an export (whose writers leave nothing when cancelled).
    delete job_;
    delete progress_;
    delete exportJob_;
    delete exportProgress_;
}

void BankMenu::chooseBankToOpen()
{
    const QString file = chooseQuestionBank(window_, dialog);
    if (!file.isEmpty())
        openBank_(file);
}

void BankMenu::importQuestions()
{
    // One import at a time: a second request while one runs is ignored.
    if (job_)
        return;
    const QString source = ask(window_, dialog,
        QStringLiteral("Questions (*.csv;*.tsv;*.txt;*.apkg;*.colpkg)|*.csv;*.tsv;*.txt;*.apkg;*.colpkg|"
                       "All Files (*)|*"));
    if (source.isEmpty())
        return;
    // An empty path means the folder for imported banks could not be made.
    const QString bank = newImportedBankPath(source);
    if (bank.isEmpty()) {
        showMessage(window_,
            QStringLiteral("Cannot create the folder \"%1\" for imported questions.")
                .arg(QDir::toNativeSeparators(userBankFolder())));
        return;
    }
    // The password is fetched now, on this thread, and handed to the job as a value.
    job_ = new ImportJob(source, bank, password_(), this, importedBanks(), afterImport);
    connect(job_, &ImportJob::finished, this, [this](ImportJob::Outcome outcome) { importFinished(int(outcome)); });
    importEntry_->setEnabled(false);

    // A window of its own that the quiz never waits for: the file's name,
    // how far, and Cancel.
    auto *dialog = new QProgressDialog(window_);
    dialog->setObjectName(QStringLiteral("importProgress"));
    dialog->setWindowTitle(QStringLiteral("Import Questions"));
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *label = new QLabel(dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    dialog->setLabel(label);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelImportButton"));
    dialog->setCancelButton(cancel);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, 0);
    dialog->setLabelText(QStringLiteral("Importing \"%1\"...").arg(QFileInfo(source).fileName()));
    dialog->setAccessibleName(QStringLiteral("Import Questions"));
    dialog->setAccessibleDescription(dialog->labelText());
    // Cancel stops the work, and the window stays until the worker has
    // cleaned up after itself.
    disconnect(dialog, &QProgressDialog::canceled, dialog, &QProgressDialog::cancel);
    // Cancel goes to cancelImport in place of the dialog's own cancel, which was disconnected
    // above.
    connect(dialog, &QProgressDialog::canceled, this, &BankMenu::cancelImport);
    progress_ = dialog;
    dialog->show();
    progressTimer_->start();
}

void BankMenu::cancelImport()
{
    if (!job_)
        return;
    job_->cancel();
    if (progress_) {
        // The button is disabled so Cancel cannot be pressed twice; the window remains until
        // importFinished.
        progress_->setLabelText(QStringLiteral("Cancelling the import of \"%1\"...").arg(QFileInfo(job_->source()).fileName()));
        if (QPushButton *button = progress_->findChild<QPushButton *>(QStringLiteral("cancelImportButton")))
            button->setEnabled(false);
    }
}

void BankMenu::showImportProgress()
{
    // Once cancelled, polling stops updating, so the "Cancelling..." label is not overwritten.
    if (!job_ || !progress_ || job_->cancelled())
        return;
    const ImportControl::Progress p = job_->progress();
    // While the bank is being written, the label names the file being written, falling back to the
    // bank path when the file is empty, and the bar goes busy.
    if (p.writing) {
        progress_->setLabelText(QStringLiteral("Writing \"%1\"...")
                                    .arg(QFileInfo(p.file.isEmpty() ? job_->bank() : p.file).fileName()));
        progress_->setRange(0, 0);
        return;
    }
    if (p.fraction < 0) {
        progress_->setRange(0, 0);
    } else {
        progress_->setRange(0, 1000);
        // The fraction is scaled to per mille; for example, 0.375 sets 375 of 1000.
        progress_->setValue(int(p.fraction * 1000));
    }
}

void BankMenu::importFinished(int outcome)
{
    progressTimer_->stop();
    if (progress_) {
        // Gone before the report's message box: a deferred delete waits
        // until that box's own event loop has ended.
        progress_->hide();
        progress_->deleteLater();
    }
    // Clearing job_ lets a new import start; deleteLater keeps the job alive for the report below,
    // which reads failure(), report() and bank().
    ImportJob *job = std::exchange(job_, nullptr);
    job->deleteLater();
    importEntry_->setEnabled(true);
    switch (ImportJob::Outcome(outcome)) {
    case ImportJob::Outcome::Cancelled:
        break;
    case ImportJob::Outcome::Failed:
        showMessage(window_, QStringLiteral("Nothing was imported.\n") + job->failure());
        break;
    case ImportJob::Outcome::Done:
        showMessage(window_,
            QStringLiteral("Imported \"%1\" into \"%2\":\n")
                    .arg(QFileInfo(job->source()).fileName(), QDir::toNativeSeparators(job->bank()))
                + (job->report().lines() + job->afterLines()).join(u'\n'));
        // The imported bank is opened only after the report's message box has returned.
        openBank_(job->bank());
        break;
    }
    // Sent for every outcome, Cancelled included.
    emit importEnded();
}

void BankMenu::enableExport(OpenBankFile openBankFile, ReadForExport read)
{
    openBankFile_ = std::move(openBankFile);
    readForExport_ = std::move(read);
    // chooseExport is filled in only when left empty, so a caller can set its own chooser
    // beforehand.
    if (!chooseExport)
        chooseExport = askExportChoice;
    auto *fileMenu = qobject_cast<QMenu *>(importEntry_->parent());
    exportEntry_ = new QAction(QStringLiteral("Export Questions..."), this);
    if (fileMenu) {
        const QList<QAction *> entries = fileMenu->actions();
        const qsizetype at = entries.indexOf(importEntry_);
        // Inserted right after the import entry; when the import entry is last or not found, a
        // null position appends the export entry at the end.
        fileMenu->insertAction(at >= 0 && at + 1 < entries.size() ? entries[at + 1] : nullptr, exportEntry_);
    }
    connect(exportEntry_, &QAction::triggered, this, &BankMenu::exportQuestions);
    exportTimer_ = new QTimer(this);
    exportTimer_->setInterval(kProgressMs);
    connect(exportTimer_, &QTimer::timeout, this, &BankMenu::showExportProgress);
}

void BankMenu::exportQuestions()
{
    // Also ignored while an export runs or before enableExport has supplied a reader.
    if (exportJob_ || !readForExport_)
        return;
    const QString bank = openBankFile_();
    if (bank.isEmpty()) {
        showMessage(window_, QStringLiteral("No question bank is open, so there is nothing to export."));
        return;
    }
    // The suggested title is the bank's name without its last extension; for example,
    // "French.verbs.mdb" offers "French.verbs".
    const std::optional<ExportChoice> choice = chooseExport(window_, QFileInfo(bank).completeBaseName());
    if (!choice || choice->target.isEmpty())
        return;
    const QFileInfo target(choice->target);
    const QString shown = QDir::toNativeSeparators(target.absoluteFilePath());
    // Nothing is written over behind the user's back.
    if (choice->format == ExportFormat::AnkiPackage ? target.exists()
                                                     : target.isDir() && !QDir(choice->target).isEmpty()) {
        const QString question = choice->format == ExportFormat::AnkiPackage
            ? QStringLiteral("\"%1\" already exists. Replace it?").arg(shown)
            : QStringLiteral("The folder \"%1\" is not empty. Files in it with the names of the bank's "
                             "sections and sections.txt will be replaced. Export there?")
                  .arg(shown);
        // askChoice returns the chosen button's index, and only 0, Replace, goes on.
        if (askChoice(window_, question, { QStringLiteral("Replace"), QStringLiteral("Cancel") }) != 0)
            return;
    }

    // The reader, bank path, password and flag are copied into the job's function, so that
    // function never reads BankMenu's members.
    const ReadForExport read = readForExport_;
    const QString password = password_();
    const bool withProgress = choice->withProgress;
    exportJob_ = new ExportJob(
        [read, bank, password, withProgress](ExportControl &control) {
            return read(bank, password, withProgress, control);
        },
        choice->format, choice->target, this);
    connect(exportJob_, &ExportJob::finished, this,
        [this](ExportJob::Outcome outcome) { exportFinished(int(outcome)); });
    exportEntry_->setEnabled(false);

    exportProgress_ = workProgress(window_, QStringLiteral("exportProgress"), QStringLiteral("Export Questions"),
        QStringLiteral("Exporting \"%1\" to \"%2\"...").arg(QFileInfo(bank).fileName(), shown),
        QStringLiteral("cancelExportButton"));
    // As with import, Cancel goes to cancelExport and the window waits for exportFinished.
    connect(exportProgress_, &QProgressDialog::canceled, this, &BankMenu::cancelExport);
    exportProgress_->show();
    exportTimer_->start();
}

void BankMenu::cancelExport()
{
    if (!exportJob_)
        return;
    exportJob_->cancel();
    if (exportProgress_) {
        exportProgress_->setLabelText(QStringLiteral("Cancelling the export to \"%1\"...")
                                          .arg(QDir::toNativeSeparators(exportJob_->target())));
        // The button is disabled so the cancel request is sent once.
        if (auto *button = exportProgress_->findChild<QPushButton *>(QStringLiteral("cancelExportButton")))
            button->setEnabled(false);
    }
}

void BankMenu::showExportProgress()
{
    // After Cancel the bar is left as it is, keeping the "Cancelling..." text.
    if (!exportJob_ || !exportProgress_ || exportJob_->cancelled())
        return;
    const double share = exportJob_->progress();
    if (share < 0) {
        exportProgress_->setRange(0, 0);
    } else {
        exportProgress_->setRange(0, 1000);
        // The share is shown in per mille; for example, 0.5 after two of four sections sets 500.
        exportProgress_->setValue(int(share * 1000));
    }
}

void BankMenu::exportFinished(int outcome)
{
    exportTimer_->stop();
    if (exportProgress_) {
        exportProgress_->hide();
        exportProgress_->deleteLater();
    }
    // The job is taken out of exportJob_ so another export can start, but it stays alive for
    // target(), failure() and questions() below.
    ExportJob *job = std::exchange(exportJob_, nullptr);
    job->deleteLater();
    exportEntry_->setEnabled(true);
    // The path is made absolute and native before the switch, for use in the Done message.
    const QString target = QDir::toNativeSeparators(QFileInfo(job->target()).absoluteFilePath());
    switch (ExportJob::Outcome(outcome)) {
    case ExportJob::Outcome::Cancelled:
        break;
    case ExportJob::Outcome::Failed:
        showMessage(window_, QStringLiteral("Nothing was exported.\n") + job->failure());
        break;
    case ExportJob::Outcome::Done:
        showMessage(window_, QStringLiteral("Exported %1 questions to \"%2\".").arg(job->questions()).arg(target));
        break;
    }
    // Sent for every outcome, after any message box has closed.
    emit exportEnded();
}

} // namespace parlova::decks
