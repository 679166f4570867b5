#pragma once
// The File menu's entries for banks of the user's own: "Open Question
// Bank..." chooses a bank to open, "Import Questions..." builds a new bank
// from a file of questions (CSV, TSV, an Anki package) in the user's data
// folder. The quiz window gives the menu and a way to open a bank; this
// class asks, imports and reports, and hands the window the bank to open.

#include "platform/file_dialog.h"

#include <QObject>
#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace parlova::decks {

// Asks for a bank with the open dialog, starting in the folder of the
// user's banks. Returns the chosen file, or an empty string on cancel.
QString chooseQuestionBank(QWidget *parent, FileOpenDialog &dialog);

// Asks for a file to import, builds a new bank from it in the user's data
// folder with `password`, and shows the report. Returns the new bank, or an
// empty string when cancelled or when the import failed (the failure is
// shown, naming the file and the cause).
QString importQuestions(QWidget *parent, FileOpenDialog &dialog, const QString &password);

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

    // "Open Question Bank...".
    void chooseBankToOpen();
    // "Import Questions...": the new bank opens when the import succeeds.
    void importQuestions();

    // For banks and imports, apart from the character's dialog.
    FileOpenDialog dialog;

private:
    QWidget *window_;
    Password password_;
    OpenBank openBank_;
};

} // namespace parlova::decks
