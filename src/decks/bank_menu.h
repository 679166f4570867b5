#pragma once
// The File menu's entries for banks of the user's own: "Open Question
// Bank..." chooses a bank to open, "Import Questions..." builds a new bank
// from a file of questions (CSV, TSV, an Anki package) in the user's data
// folder. The quiz window gives the menu and a way to open a bank; this
// class asks, imports and reports, and hands the window the bank to open.
//
// An import runs on a worker thread (decks::ImportJob) while a small
// window names the file, shows how far it has come and offers Cancel; the
// quiz stays usable, and "Import Questions..." waits until it ends.

#include "decks/import_job.h"
#include "decks/bank_export.h"
#include "decks/export_dialog.h"
#include "platform/file_dialog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QProgressDialog;
class QTimer;
class QWidget;

namespace parlova::decks {

class ExportJob;
class ImportJob;

// Asks for a bank with the open dialog, starting in the folder of the
// user's banks. Returns the chosen file, or an empty string on cancel.
QString chooseQuestionBank(QWidget *parent, FileOpenDialog &dialog);

class BankMenu : public QObject {
    Q_OBJECT

public:
    // The bank's password, as the window reads its banks.
    using Password = std::function<QString()>;
    // Opens a bank in the window; false when it could not be opened.
    using OpenBank = std::function<bool(const QString &file)>;

    // Adds the two entries to `fileMenu`; `window` is the parent of the
    // dialogs and messages.
    BankMenu(QMenu *fileMenu, QWidget *window, Password password, OpenBank openBank);

    ~BankMenu() override;

    // "Open Question Bank...".
    void chooseBankToOpen();
    // "Import Questions...": asks for a file and starts importing it; the
    // new bank opens, and the report shows, when the import succeeds.
    void importQuestions();
    // The import running, if any (its progress window is importProgress).
    ImportJob *importJob() const { return job_; }
    // The progress window's Cancel: stops the import; nothing is left of it.
    void cancelImport();

    // For banks and imports, apart from the character's dialog.
    FileOpenDialog dialog;
    // What the window keeps of an import beside the bank (its review
    // history), run on the import's worker; none when empty.
    ImportJob::AfterImport afterImport;

    // The bank the window has open (its file).
    using OpenBankFile = std::function<QString()>;
    // Reads a bank for exporting (on a worker thread): the file, its
    // password, and whether to read the learner's progress too.
    using ReadForExport
        = std::function<ExportedBank(const QString &file, const QString &password, bool withProgress, ExportControl &)>;
    // Adds "Export Questions..." to the File menu, after the entries above.
    void enableExport(OpenBankFile openBankFile, ReadForExport read);
    // "Export Questions...": asks for the format and the target, then
    // writes the open bank there on a worker thread, with a progress window
    // and Cancel; tells how it ended.
    void exportQuestions();
    // The export running, if any (its progress window is exportProgress).
    ExportJob *exportJob() const { return exportJob_; }
    void cancelExport();
    // Asks for the format and target; the dialog by default, replaced by
    // tests. Nothing: cancelled.
    std::function<std::optional<ExportChoice>(QWidget *parent, const QString &bankTitle)> chooseExport;

signals:
    // An import ended, its outcome told (done, failed or cancelled).
    void importEnded();
    // An export ended, its outcome told.
    void exportEnded();

private:
    void showImportProgress();
    void importFinished(int outcome);
    void showExportProgress();
    void exportFinished(int outcome);

    QWidget *window_;
    Password password_;
    OpenBank openBank_;
    QAction *importEntry_ { nullptr };
    ImportJob *job_ { nullptr };
    QPointer<QProgressDialog> progress_;
    QTimer *progressTimer_ { nullptr };
    OpenBankFile openBankFile_;
    ReadForExport readForExport_;
    QAction *exportEntry_ { nullptr };
    ExportJob *exportJob_ { nullptr };
    QPointer<QProgressDialog> exportProgress_;
    QTimer *exportTimer_ { nullptr };
};

} // namespace parlova::decks
