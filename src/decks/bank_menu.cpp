#include "decks/bank_menu.h"

#include "decks/deck_import.h"
#include "decks/user_banks.h"
#include "platform/errors.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace parlova::decks {

namespace {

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

QString importQuestions(QWidget *parent, FileOpenDialog &dialog, const QString &password)
{
    const QString source = ask(parent, dialog,
        QStringLiteral("Questions (*.csv;*.tsv;*.txt;*.apkg;*.colpkg)|*.csv;*.tsv;*.txt;*.apkg;*.colpkg|"
                       "All Files (*)|*"));
    if (source.isEmpty())
        return {};
    const QString bank = newImportedBankPath(source);
    if (bank.isEmpty()) {
        showMessage(parent,
            QStringLiteral("Cannot create the folder \"%1\" for imported questions.")
                .arg(QDir::toNativeSeparators(userBankFolder())));
        return {};
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString failure;
    ImportReport report;
    try {
        report = importToBank(bank, password, { source }, {});
    } catch (const ImportError &e) {
        failure = e.message();
    } catch (const AppError &e) {
        failure = e.description();
    }
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        showMessage(parent, QStringLiteral("Nothing was imported.\n") + failure);
        return {};
    }
    showMessage(parent,
        QStringLiteral("Imported \"%1\" into \"%2\":\n")
                .arg(QFileInfo(source).fileName(), QDir::toNativeSeparators(bank))
            + report.lines().join(u'\n'));
    return bank;
}

BankMenu::BankMenu(QMenu *fileMenu, QWidget *window, Password password, OpenBank openBank)
    : QObject(window)
    , window_(window)
    , password_(std::move(password))
    , openBank_(std::move(openBank))
{
    fileMenu->addAction(QStringLiteral("Open Question Bank..."), this, &BankMenu::chooseBankToOpen);
    fileMenu->addAction(QStringLiteral("Import Questions..."), this, &BankMenu::importQuestions);
}

void BankMenu::chooseBankToOpen()
{
    const QString file = chooseQuestionBank(window_, dialog);
    if (!file.isEmpty())
        openBank_(file);
}

void BankMenu::importQuestions()
{
    const QString bank = decks::importQuestions(window_, dialog, password_());
    if (!bank.isEmpty())
        openBank_(bank);
}

} // namespace parlova::decks
