/*
 * Shows open-file and choose-folder dialogs through a replaceable backend:
 * FileDialogBackend::current() returns the backend installed by setCurrent(), else one that runs
 * Qt's QFileDialog. chooseFolder() and FileOpenDialog::showOpen() both build a FileDialogRequest
 * and hand it to that backend. showOpen() first turns the pipe-separated filter into Qt's ";;"
 * form. It stores the chosen path in fileName. On cancel it either returns with fileName unchanged
 * or, when raiseOnCancel is set, throws AppError with err::DialogCancelled.
 */
#include "platform/file_dialog.h"

#include "platform/errors.h"

#include <QFileDialog>
#include <QStringList>

namespace parlova {

namespace {

class RealFileDialog final : public FileDialogBackend {
public:
    std::optional<QString> getOpenFileName(QWidget *parent, const FileDialogRequest &request) override
    {
        // A folder request ignores the filter and lets only directories be chosen.
        if (request.folder) {
            QFileDialog dialog(parent, request.title, request.initDir);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().constFirst();
        }
        // File requests always carry the title "Open"; request.title is used only for folders.
        QFileDialog dialog(parent, QObject::tr("Open"), request.initDir, request.qtFilter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Flag 4 hides the read-only check box; Qt's dialog has none to hide.
        const QStringList filters = request.qtFilter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
        // filterIndex counts from 1: with "Text (*.txt);;All (*.*)", index 2 selects "All (*.*)".
        // An index out of range leaves the dialog's first filter selected.
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog.selectNameFilter(filters.at(request.filterIndex - 1));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }
};

std::unique_ptr<FileDialogBackend> &override_()
{
    // Empty until setCurrent() installs a backend; setCurrent(nullptr) brings back the real
    // dialog.
    static std::unique_ptr<FileDialogBackend> backend;
    return backend;
}

}  // namespace

FileDialogBackend &FileDialogBackend::current()
{
    static RealFileDialog real;
    if (override_())
        return *override_();
    return real;
}

void FileDialogBackend::setCurrent(std::unique_ptr<FileDialogBackend> backend)
{
    override_() = std::move(backend);
}

std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &initialFolder)
{
    FileDialogRequest request;
    request.initDir = initialFolder;
    request.folder = true;
    request.title = title;
    return FileDialogBackend::current().getOpenFileName(parent, request);
}

QString FileOpenDialog::toQtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList lines;
    // Parts are taken as description and pattern pairs; a last part without a partner is dropped.
    // For example, "Text|*.txt;*.doc" becomes "Text (*.txt *.doc)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i);
        const QString pattern = QString(parts.at(i + 1)).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses of a line; a
        // description that already shows them ("Text (*.txt)") keeps its text.
        if (!desc.contains(QLatin1Char('(')))
            desc += QStringLiteral(" (") + pattern + QLatin1Char(')');
        else
            desc = desc.left(desc.lastIndexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + pattern +
                   QLatin1Char(')');
        lines << desc;
    }
    return lines.join(QStringLiteral(";;"));
}

void FileOpenDialog::showOpen(QWidget *parent)
{
    // A file request: folder false and no title.
    const FileDialogRequest request { initialFolder, toQtFilter(filter), filterIndex, flags, false, {} };
    const std::optional<QString> chosen = FileDialogBackend::current().getOpenFileName(parent, request);
    if (!chosen) {
        if (raiseOnCancel)
            throw AppError(err::DialogCancelled, QObject::tr("Cancel was selected."));
        return;
    }
    fileName = *chosen;
}

}  // namespace parlova
