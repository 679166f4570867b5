#include "platform/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace parlova {

namespace {

class DesktopLauncher final : public ShellLauncher {
public:
    long execute(const ShellRequest &request) override
    {
        return QDesktopServices::openUrl(QUrl(request.file, QUrl::StrictMode)) ? 42 : 31;
    }
};

std::unique_ptr<ShellLauncher> &override_()
{
    static std::unique_ptr<ShellLauncher> launcher;
    return launcher;
}

}  // namespace

ShellLauncher &ShellLauncher::current()
{
    static DesktopLauncher real;
    if (override_())
        return *override_();
    return real;
}

void ShellLauncher::setCurrent(std::unique_ptr<ShellLauncher> launcher)
{
    override_() = std::move(launcher);
}

bool isLaunchableAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

long openWithShell(QWidget *window, const QString &verb, const QString &file, const QString &parameters,
    const QString &directory, int showCommand)
{
    if (verb != QLatin1String("open") || !isLaunchableAddress(file))
        return 2;  // refused before it reaches the desktop
    return ShellLauncher::current().execute({window, verb, file, parameters, directory, showCommand});
}

}  // namespace parlova
