#include "quiz/bank_commands.h"

#include "decks/deck_import.h"
#include "decks/user_banks.h"
#include "platform/errors.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace parlova {

namespace {

// Runs the dialog; the chosen path, or empty on cancel.
QString ask(QWidget *parent, CommonDialog &dialog, const QString &filter)
{
    dialog.CancelError = true;
    dialog.Flags = 4;
    dialog.InitDir = decks::userBankFolder();
    dialog.Filter = filter;
    dialog.FilterIndex = 1;
    dialog.FileName.clear();
    try {
        dialog.ShowOpen(parent);
    } catch (const AppError &e) {
        if (e.number() != err::DialogCancelled)
            throw;
        return {};
    }
    return dialog.FileName;
}

} // namespace

QString chooseQuestionBank(QWidget *parent, CommonDialog &dialog)
{
    return ask(parent, dialog, QStringLiteral("Question Banks (*.mdb)|*.mdb|All Files (*)|*"));
}

QString importQuestions(QWidget *parent, CommonDialog &dialog, const QString &password)
{
    const QString source = ask(parent, dialog,
        QStringLiteral("Questions (*.csv;*.tsv;*.txt;*.apkg;*.colpkg)|*.csv;*.tsv;*.txt;*.apkg;*.colpkg|"
                       "All Files (*)|*"));
    if (source.isEmpty())
        return {};
    const QString bank = decks::newImportedBankPath(source);
    if (bank.isEmpty()) {
        MsgBox(parent, QStringLiteral("Cannot create the folder \"%1\" for imported questions.")
                           .arg(QDir::toNativeSeparators(decks::userBankFolder())));
        return {};
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString failure;
    decks::ImportReport report;
    try {
        report = decks::importToBank(bank, password, { source }, {});
    } catch (const decks::ImportError &e) {
        failure = e.message();
    } catch (const AppError &e) {
        failure = e.description();
    }
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        MsgBox(parent, QStringLiteral("Nothing was imported.\n") + failure);
        return {};
    }
    MsgBox(parent,
        QStringLiteral("Imported \"%1\" into \"%2\":\n").arg(QFileInfo(source).fileName(), QDir::toNativeSeparators(bank))
            + report.lines().join(u'\n'));
    return bank;
}

} // namespace parlova
