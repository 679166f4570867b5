/*
 * Builds the export dialog and keeps its controls consistent with each other. Choosing a format
 * through any of the three radio buttons runs formatChanged, which enables the progress box only
 * for an Anki package and moves the target between the folder default and the .apkg default,
 * unless the user has edited it. browse opens a file or folder chooser that matches the format.
 * choice gathers the checked format, the progress box and the trimmed target into an ExportChoice.
 * shown_ remembers which format's default target was last offered, so formatChanged can tell an
 * untouched target from one the user typed.
 */
#include "decks/export_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace parlova::decks {

ExportDialog::ExportDialog(const QString &bankTitle, const QString &folder, QWidget *parent)
    : QDialog(parent)
    , title_(bankTitle)
    , folder_(folder)
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("Export Questions"));
    setAccessibleName(QStringLiteral("Export Questions"));

    auto *formats = new QGroupBox(QStringLiteral("Format"), this);
    csvOption = new QRadioButton(QStringLiteral("&CSV files in a folder"), formats);
    tsvOption = new QRadioButton(QStringLiteral("&TSV files in a folder"), formats);
    ankiOption = new QRadioButton(QStringLiteral("&Anki package (.apkg)"), formats);
    progressBox = new QCheckBox(QStringLiteral("Include my &progress (review history and scheduling)"), formats);
    csvOption->setObjectName(QStringLiteral("csvOption"));
    tsvOption->setObjectName(QStringLiteral("tsvOption"));
    ankiOption->setObjectName(QStringLiteral("ankiOption"));
    progressBox->setObjectName(QStringLiteral("progressBox"));
    csvOption->setAccessibleName(QStringLiteral("CSV files in a folder"));
    tsvOption->setAccessibleName(QStringLiteral("TSV files in a folder"));
    ankiOption->setAccessibleName(QStringLiteral("Anki package"));
    progressBox->setAccessibleName(QStringLiteral("Include my progress"));
    progressBox->setAccessibleDescription(
        QStringLiteral("Adds each question's review history and scheduling to the Anki package"));
    // These two lines match shown_'s initial CsvFolder. The toggled connections are made further
    // down, so checking CSV here does not run formatChanged during construction.
    csvOption->setChecked(true);
    progressBox->setEnabled(false);
    auto *formatLayout = new QVBoxLayout(formats);
    formatLayout->addWidget(csvOption);
    formatLayout->addWidget(tsvOption);
    formatLayout->addWidget(ankiOption);
    auto *indented = new QHBoxLayout;
    // Indents the progress box by about one radio indicator's width, so it reads as belonging to
    // the Anki option above it.
    indented->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6);
    indented->addWidget(progressBox);
    formatLayout->addLayout(indented);

    auto *targetLabel = new QLabel(QStringLiteral("&Save to:"), this);
    targetBox = new QLineEdit(this);
    targetBox->setObjectName(QStringLiteral("targetBox"));
    targetBox->setAccessibleName(QStringLiteral("Save to"));
    // Makes the box at least 50 average characters wide, so a typical path fits without scrolling.
    targetBox->setMinimumWidth(targetBox->fontMetrics().averageCharWidth() * 50);
    targetLabel->setBuddy(targetBox);
    browseButton = new QPushButton(QStringLiteral("&Browse..."), this);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    browseButton->setAccessibleName(QStringLiteral("Browse"));
    // Without this, Browse would become the default button whenever it had focus, and Return would
    // open the chooser instead of exporting.
    browseButton->setAutoDefault(false);
    auto *targetRow = new QHBoxLayout;
    targetRow->addWidget(targetLabel);
    targetRow->addWidget(targetBox, 1);
    targetRow->addWidget(browseButton);

    auto *buttons = new QDialogButtonBox(this);
    exportButton = buttons->addButton(QStringLiteral("&Export"), QDialogButtonBox::AcceptRole);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setAccessibleName(QStringLiteral("Export"));
    exportButton->setDefault(true);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(formats);
    layout->addLayout(targetRow);
    layout->addWidget(buttons);

    // The target is shown with native separators. formatChanged and choice convert it back before
    // comparing or returning it.
    targetBox->setText(QDir::toNativeSeparators(defaultTarget(ExportFormat::CsvFolder)));
    // A switch of format emits toggled(false) for the old button and toggled(true) for the new
    // one. Reacting only to true runs formatChanged once per switch.
    for (QRadioButton *option : { csvOption, tsvOption, ankiOption })
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                formatChanged();
        });
    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::browse);
    // Export is disabled while the target is blank. The initial text is set before this connection
    // is made, but defaultTarget is never empty, so the button's initial enabled state is correct.
    connect(targetBox, &QLineEdit::textChanged, this,
        [this](const QString &text) { exportButton->setEnabled(!text.trimmed().isEmpty()); });

    // Tab order follows the layout from top to bottom, with the progress box placed straight after
    // the Anki option it belongs to.
    setTabOrder(csvOption, tsvOption);
    setTabOrder(tsvOption, ankiOption);
    setTabOrder(ankiOption, progressBox);
    setTabOrder(progressBox, targetBox);
    setTabOrder(targetBox, browseButton);
    setTabOrder(browseButton, exportButton);
    setTabOrder(exportButton, cancel);
    csvOption->setFocus();
}

ExportFormat ExportDialog::format() const
{
    if (tsvOption->isChecked())
        return ExportFormat::TsvFolder;
    if (ankiOption->isChecked())
        return ExportFormat::AnkiPackage;
    // CSV is the answer whenever neither of the other two options is checked.
    return ExportFormat::CsvFolder;
}

// An empty title falls back to "questions". For example, folder "Exports" and title "Verbs" give
// "Exports/Verbs" for CSV and TSV, and "Exports/Verbs.apkg" for a package.
QString ExportDialog::defaultTarget(ExportFormat format) const
{
    const QString base = QDir(folder_).filePath(title_.isEmpty() ? QStringLiteral("questions") : title_);
    return format == ExportFormat::AnkiPackage ? base + QStringLiteral(".apkg") : base;
}

void ExportDialog::formatChanged()
{
    const ExportFormat now = format();
    progressBox->setEnabled(now == ExportFormat::AnkiPackage);
    // A target the user left as it was follows the format; one typed stays.
    if (QDir::fromNativeSeparators(targetBox->text()) == defaultTarget(shown_))
        targetBox->setText(QDir::toNativeSeparators(defaultTarget(now)));
    // shown_ must move only after the comparison above. Otherwise a later switch would compare
    // against the wrong format's default and would replace a typed target.
    shown_ = now;
}

void ExportDialog::browse()
{
    // The chooser opens at whatever the box currently holds.
    const QString current = QDir::fromNativeSeparators(targetBox->text());
    const QString chosen = format() == ExportFormat::AnkiPackage
        // The menu asks before replacing a package, once.
        ? QFileDialog::getSaveFileName(this, QStringLiteral("Export to an Anki Package"), current,
              QStringLiteral("Anki packages (*.apkg)"), nullptr, QFileDialog::DontConfirmOverwrite)
        : QFileDialog::getExistingDirectory(this, QStringLiteral("Export to a Folder"), current);
    // A cancelled chooser returns an empty string, so the target that was already there is kept.
    if (!chosen.isEmpty())
        targetBox->setText(QDir::toNativeSeparators(chosen));
}

ExportChoice ExportDialog::choice() const
{
    const ExportFormat f = format();
    // Disabling the progress box does not clear its check. So withProgress also tests the format,
    // and a box left checked before switching to CSV or TSV counts as false.
    return { f, f == ExportFormat::AnkiPackage && progressBox->isChecked(),
        QDir::fromNativeSeparators(targetBox->text().trimmed()) };
}

} // namespace parlova::decks
