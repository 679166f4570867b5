#pragma once
// Test doubles for the platform seams: a recording message box, a scripted
// file dialog, a recording shell launcher, fixed screen metrics. Each Scoped*
// helper installs its double for the life of a test and restores the real one.

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/metrics.h"
#include "platform/shell.h"
#include "platform/system_dir.h"

#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace parlova::testing {

struct ShownMessage {
    QString title;
    QString text;
};

class RecordingMessageBoxes final : public MessageBoxes {
public:
    RecordingMessageBoxes(std::vector<ShownMessage> *log, std::deque<int> *choices) : log_(log), choices_(choices) {}
    void ok(QWidget *, const QString &title, const QString &text) override { log_->push_back({title, text}); }
    // Recorded with its buttons ("text [A|B|C]"); answered from the script,
    // else with the last button.
    int choose(QWidget *, const QString &title, const QString &text, const QStringList &buttons) override
    {
        log_->push_back({title, text + QStringLiteral(" [") + buttons.join(QLatin1Char('|')) + QLatin1Char(']')});
        if (choices_->empty())
            return int(buttons.size()) - 1;
        const int choice = choices_->front();
        choices_->pop_front();
        return choice;
    }

private:
    std::vector<ShownMessage> *log_;
    std::deque<int> *choices_;
};

// Records every message box for the life of the object; a box with buttons
// is answered from `choices`.
class ScopedMessageLog {
public:
    ScopedMessageLog() { MessageBoxes::setCurrent(std::make_unique<RecordingMessageBoxes>(&messages, &choices)); }
    ~ScopedMessageLog() { MessageBoxes::setCurrent(nullptr); }
    ScopedMessageLog(const ScopedMessageLog &) = delete;
    ScopedMessageLog &operator=(const ScopedMessageLog &) = delete;

    std::vector<ShownMessage> messages;
    std::deque<int> choices;
};

// Answers file dialogs from a script: each entry a path, or nullopt to cancel.
class ScriptedFileDialog final : public FileDialogBackend {
public:
    ScriptedFileDialog(std::deque<std::optional<QString>> *answers, std::vector<FileDialogRequest> *requests)
        : answers_(answers), requests_(requests)
    {
    }
    std::optional<QString> getOpenFileName(QWidget *, const FileDialogRequest &request) override
    {
        requests_->push_back(request);
        if (answers_->empty())
            return std::nullopt;
        const bool cancelled = !answers_->front().has_value();
        const QString path = answers_->front().value_or(QString());
        answers_->pop_front();
        if (cancelled)
            return std::nullopt;
        return path;
    }

private:
    std::deque<std::optional<QString>> *answers_;
    std::vector<FileDialogRequest> *requests_;
};

class ScopedFileDialogScript {
public:
    ScopedFileDialogScript()
    {
        FileDialogBackend::setCurrent(std::make_unique<ScriptedFileDialog>(&answers, &requests));
    }
    ~ScopedFileDialogScript() { FileDialogBackend::setCurrent(nullptr); }
    ScopedFileDialogScript(const ScopedFileDialogScript &) = delete;
    ScopedFileDialogScript &operator=(const ScopedFileDialogScript &) = delete;

    void choose(const QString &path) { answers.emplace_back(path); }
    void cancel() { answers.emplace_back(std::nullopt); }

    std::deque<std::optional<QString>> answers;
    std::vector<FileDialogRequest> requests;
};

class RecordingShell final : public ShellLauncher {
public:
    explicit RecordingShell(std::vector<ShellRequest> *log) : log_(log) {}
    long execute(const ShellRequest &request) override
    {
        log_->push_back(request);
        return 42;
    }

private:
    std::vector<ShellRequest> *log_;
};

class ScopedShellLog {
public:
    ScopedShellLog() { ShellLauncher::setCurrent(std::make_unique<RecordingShell>(&requests)); }
    ~ScopedShellLog() { ShellLauncher::setCurrent(nullptr); }
    ScopedShellLog(const ScopedShellLog &) = delete;
    ScopedShellLog &operator=(const ScopedShellLog &) = delete;

    std::vector<ShellRequest> requests;
};

class ScopedScreenMetrics {
public:
    ScopedScreenMetrics(double x, double y) { ScreenMetrics::setCurrent(std::make_unique<FixedScreenMetrics>(x, y)); }
    ~ScopedScreenMetrics() { ScreenMetrics::setCurrent(nullptr); }
    ScopedScreenMetrics(const ScopedScreenMetrics &) = delete;
    ScopedScreenMetrics &operator=(const ScopedScreenMetrics &) = delete;
};

class ScopedSystemDirectory {
public:
    explicit ScopedSystemDirectory(const QString &dir)
    {
        setSystemDirectoryForTesting([dir] { return dir; });
    }
    ~ScopedSystemDirectory() { setSystemDirectoryForTesting({}); }
    ScopedSystemDirectory(const ScopedSystemDirectory &) = delete;
    ScopedSystemDirectory &operator=(const ScopedSystemDirectory &) = delete;
};

}  // namespace parlova::testing
