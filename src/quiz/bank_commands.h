#pragma once
// The quiz window's commands for banks of the user's own: choosing a bank
// to open and importing questions into a new one. The window only calls
// these and opens what they return.

#include "platform/file_dialog.h"

#include <QString>

class QWidget;

namespace parlova {

// Asks for a bank with the open dialog, starting in the folder of the
// user's banks. Returns the chosen file, or an empty string on cancel.
QString chooseQuestionBank(QWidget *parent, CommonDialog &dialog);

// Asks for a file to import (CSV, TSV, an Anki package), builds a new bank
// from it in the user's data folder with `password`, and shows the report.
// Returns the new bank, or an empty string when cancelled or when the import
// failed (the failure is shown, naming the file and the cause).
QString importQuestions(QWidget *parent, CommonDialog &dialog, const QString &password);

} // namespace parlova
