#include "platform/window_registry.h"

#include <utility>

namespace parlova {

WindowRegistry &WindowRegistry::instance()
{
    static WindowRegistry registry;
    return registry;
}

void WindowRegistry::registerWindow(const QString &name, Factory factory)
{
    factories_[name] = std::move(factory);
}

bool WindowRegistry::isRegistered(const QString &name) const
{
    return factories_.count(name) != 0;
}

QWidget *WindowRegistry::find(const QString &name) const
{
    const auto it = loaded_.find(name);
    if (it == loaded_.end() || it->second.isNull())
        return nullptr;
    QWidget *window = it->second.data();
    // A closed window clears WA_DeleteOnClose as it schedules its own deletion:
    // from then on it is no longer loaded, although the object lives until
    // the event loop deletes it.
    return window->testAttribute(Qt::WA_DeleteOnClose) ? window : nullptr;
}

bool WindowRegistry::isLoaded(const QString &name) const
{
    return find(name) != nullptr;
}

QWidget *WindowRegistry::load(const QString &name)
{
    if (QWidget *window = find(name))
        return window;
    loaded_.erase(name);
    auto factory = factories_.find(name);
    if (factory == factories_.end() && resolver_) {
        // The resolver may open windows of its own (a message box): it is
        // taken out while it runs, so it is never asked again from inside.
        Resolver resolver = std::exchange(resolver_, {});
        resolver(name);
        if (!resolver_)
            resolver_ = std::move(resolver);
        factory = factories_.find(name);
    }
    if (factory == factories_.end())
        return nullptr;
    QWidget *window = factory->second();
    if (!window)
        return nullptr;
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (window->objectName().isEmpty())
        window->setObjectName(name);
    loaded_[name] = window;
    return window;
}

QWidget *WindowRegistry::open(const QString &name)
{
    QWidget *window = load(name);
    if (!window)
        return nullptr;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void WindowRegistry::close(const QString &name)
{
    const auto it = loaded_.find(name);
    if (it == loaded_.end())
        return;
    QPointer<QWidget> window = it->second;
    loaded_.erase(it);
    if (!window || !window->testAttribute(Qt::WA_DeleteOnClose))
        return;
    // The window may be the one whose handler is running (Exit, No), so it is
    // deleted from the event loop, never here.
    window->close();
    if (window)
        window->deleteLater();
}

void WindowRegistry::setResolver(Resolver resolver)
{
    resolver_ = std::move(resolver);
}

void WindowRegistry::closeAll()
{
    while (!loaded_.empty())
        close(loaded_.begin()->first);
}

} // namespace parlova
