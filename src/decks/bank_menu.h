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
#include "platform/file_dialog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QProgressDialog;
class QTimer;
class QWidget;

namespace parlova::decks {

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

signals:
    // An import ended, its outcome told (done, failed or cancelled).
    void importEnded();

private:
    void showImportProgress();
    void importFinished(int outcome);

    QWidget *window_;
    Password password_;
    OpenBank openBank_;
    QAction *importEntry_ { nullptr };
    ImportJob *job_ { nullptr };
    QPointer<QProgressDialog> progress_;
    QTimer *progressTimer_ { nullptr };
};

} // namespace parlova::decks
