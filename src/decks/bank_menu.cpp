#include "decks/bank_menu.h"

#include "decks/deck_import.h"
#include "decks/import_job.h"
#include "decks/user_banks.h"
#include "platform/errors.h"
#include "platform/message_box.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace parlova::decks {

namespace {

// How often the progress window looks at the import.
constexpr int kProgressMs = 100;

// Runs the dialog; the chosen path, or empty on cancel.
QString ask(QWidget *parent, FileOpenDialog &dialog, const QString &filter)
{
    dialog.raiseOnCancel = true;
    dialog.flags = 4;
    dialog.initialFolder = userBankFolder();
    dialog.filter = filter;
    dialog.filterIndex = 1;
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

} // namespace

QString chooseQuestionBank(QWidget *parent, FileOpenDialog &dialog)
{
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
    connect(progressTimer_, &QTimer::timeout, this, &BankMenu::showImportProgress);
}

BankMenu::~BankMenu()
{
    // A running import is cancelled and waited for (ImportJob's destructor).
    delete job_;
    delete progress_;
}

void BankMenu::chooseBankToOpen()
{
    const QString file = chooseQuestionBank(window_, dialog);
    if (!file.isEmpty())
        openBank_(file);
}

void BankMenu::importQuestions()
{
    if (job_)
        return;
    const QString source = ask(window_, dialog,
        QStringLiteral("Questions (*.csv;*.tsv;*.txt;*.apkg;*.colpkg)|*.csv;*.tsv;*.txt;*.apkg;*.colpkg|"
                       "All Files (*)|*"));
    if (source.isEmpty())
        return;
    const QString bank = newImportedBankPath(source);
    if (bank.isEmpty()) {
        showMessage(window_,
            QStringLiteral("Cannot create the folder \"%1\" for imported questions.")
                .arg(QDir::toNativeSeparators(userBankFolder())));
        return;
    }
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
        progress_->setLabelText(QStringLiteral("Cancelling the import of \"%1\"...").arg(QFileInfo(job_->source()).fileName()));
        if (QPushButton *button = progress_->findChild<QPushButton *>(QStringLiteral("cancelImportButton")))
            button->setEnabled(false);
    }
}

void BankMenu::showImportProgress()
{
    if (!job_ || !progress_ || job_->cancelled())
        return;
    const ImportControl::Progress p = job_->progress();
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
        openBank_(job->bank());
        break;
    }
    emit importEnded();
}

} // namespace parlova::decks
