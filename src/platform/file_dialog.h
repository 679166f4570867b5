#pragma once
// The file-open dialog as the program drives it: set CancelError, Flags,
// InitDir, Filter and FilterIndex, call ShowOpen, read FileName. With
// CancelError on, a cancelled dialog raises AppError err::DialogCancelled.

#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace parlova {

struct FileDialogRequest {
    QString initDir;
    QString qtFilter;  // "desc (pattern)" lines, as Qt writes filters
    int filterIndex{1};
    int flags{0};
};

// Where ShowOpen gets its answer: a real modal QFileDialog, or a script in tests.
class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> getOpenFileName(QWidget *parent, const FileDialogRequest &request) = 0;

    static FileDialogBackend &current();
    static void setCurrent(std::unique_ptr<FileDialogBackend> backend);  // nullptr: real dialog
};

class CommonDialog {
public:
    bool CancelError{false};
    int Flags{0};
    QString InitDir;
    QString Filter;  // "desc|pattern|desc|pattern"
    int FilterIndex{0};
    QString FileName;

    // Shows the modal open dialog. On OK FileName holds the full path; on
    // cancel FileName keeps its value and, with CancelError on, AppError
    // 32755 is raised.
    void ShowOpen(QWidget *parent = nullptr);

    // "desc|pattern|..." to Qt's "desc (pattern)" lines.
    static QString toQtFilter(const QString &filter);
};

}  // namespace parlova
