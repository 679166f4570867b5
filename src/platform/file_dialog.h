#pragma once
// The file-open dialog as the program drives it, and the folder chooser: set raiseOnCancel, flags,
// initialFolder, filter and filterIndex, call showOpen, read fileName. With
// raiseOnCancel on, a cancelled dialog raises AppError err::DialogCancelled.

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
    // A folder rather than a file, under this title (chooseFolder).
    bool folder{false};
    QString title;
};

// Where showOpen gets its answer: a real modal QFileDialog, or a script in tests.
class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> getOpenFileName(QWidget *parent, const FileDialogRequest &request) = 0;

    static FileDialogBackend &current();
    static void setCurrent(std::unique_ptr<FileDialogBackend> backend);  // nullptr: real dialog
};

// Asks for an existing folder (folders only shown); nothing when cancelled.
std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &initialFolder);

class FileOpenDialog {
public:
    bool raiseOnCancel { false };
    int flags { 0 };
    QString initialFolder;
    QString filter; // "desc|pattern|desc|pattern"
    int filterIndex { 0 };
    QString fileName;

    // Shows the modal open dialog. On OK fileName holds the full path; on
    // cancel fileName keeps its value and, with raiseOnCancel on, AppError
    // 32755 is raised.
    void showOpen(QWidget *parent = nullptr);

    // "desc|pattern|..." to Qt's "desc (pattern)" lines.
    static QString toQtFilter(const QString &filter);
};

}  // namespace parlova
