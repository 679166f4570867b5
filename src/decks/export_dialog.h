#pragma once
// The "Export Questions" dialog: which form the open bank goes out in (CSV
// files in a folder, TSV files in a folder, an Anki package, with or
// without the learner's progress) and where to. Every control has a
// mnemonic and an accessible name; Return exports, Escape cancels.

#include "decks/bank_export.h"

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace parlova::decks {

struct ExportChoice {
    ExportFormat format { ExportFormat::CsvFolder };
    bool withProgress { false };
    QString target; // a folder for CSV and TSV, a file for a package
};

class ExportDialog : public QDialog {
    Q_OBJECT

public:
    // `bankTitle` names the default target in `folder`.
    ExportDialog(const QString &bankTitle, const QString &folder, QWidget *parent = nullptr);

    ExportChoice choice() const;
    // The default target for a format: <folder>/<title> (a folder) or
    // <folder>/<title>.apkg.
    QString defaultTarget(ExportFormat format) const;

    QRadioButton *csvOption { nullptr };
    QRadioButton *tsvOption { nullptr };
    QRadioButton *ankiOption { nullptr };
    QCheckBox *progressBox { nullptr };
    QLineEdit *targetBox { nullptr };
    QPushButton *browseButton { nullptr };
    QPushButton *exportButton { nullptr };

private:
    ExportFormat format() const;
    void formatChanged();
    void browse();

    QString title_;
    QString folder_;
    ExportFormat shown_ { ExportFormat::CsvFolder };
};

} // namespace parlova::decks
