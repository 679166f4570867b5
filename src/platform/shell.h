#pragma once
// Hands an address to the desktop (the browser or mail program), like the
// shell's "open" verb. Only http, https and mailto addresses are passed on;
// anything else is refused. The result is the launcher's, and callers ignore it.

#include <QString>
#include <memory>

class QWidget;

namespace parlova {

inline constexpr int kShowNormal = 1;

struct ShellRequest {
    QWidget *window{nullptr};
    QString verb;
    QString file;
    QString parameters;
    QString directory;
    int showCommand{0};
};

class ShellLauncher {
public:
    virtual ~ShellLauncher() = default;
    // Returns a value above 32 on success, as the shell does.
    virtual long execute(const ShellRequest &request) = 0;

    static ShellLauncher &current();
    static void setCurrent(std::unique_ptr<ShellLauncher> launcher);  // nullptr: desktop
};

// Whether the address may reach the desktop (http, https or mailto).
bool isLaunchableAddress(const QString &address);

long openWithShell(QWidget *window, const QString &verb, const QString &file, const QString &parameters,
    const QString &directory, int showCommand);

}  // namespace parlova
