#include "app/forms.h"

#include <utility>


namespace parlova {

Forms &Forms::instance()
{
    static Forms forms;
    return forms;
}

void Forms::registerForm(const QString &name, Factory factory)
{
    factories_[name] = std::move(factory);
}

bool Forms::isRegistered(const QString &name) const
{
    return factories_.count(name) != 0;
}

QWidget *Forms::find(const QString &name) const
{
    const auto it = loaded_.find(name);
    if (it == loaded_.end() || it->second.isNull())
        return nullptr;
    QWidget *form = it->second.data();
    // A closed form clears WA_DeleteOnClose as it schedules its own deletion:
    // from then on it is no longer loaded, although the object lives until
    // the event loop deletes it.
    return form->testAttribute(Qt::WA_DeleteOnClose) ? form : nullptr;
}

bool Forms::isLoaded(const QString &name) const
{
    return find(name) != nullptr;
}

QWidget *Forms::load(const QString &name)
{
    if (QWidget *form = find(name))
        return form;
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
    QWidget *form = factory->second();
    if (!form)
        return nullptr;
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (form->objectName().isEmpty())
        form->setObjectName(name);
    loaded_[name] = form;
    return form;
}

QWidget *Forms::open(const QString &name)
{
    QWidget *form = load(name);
    if (!form)
        return nullptr;
    if (form->isMinimized())
        form->showNormal();
    else
        form->show();
    form->raise();
    form->activateWindow();
    return form;
}

void Forms::close(const QString &name)
{
    const auto it = loaded_.find(name);
    if (it == loaded_.end())
        return;
    QPointer<QWidget> form = it->second;
    loaded_.erase(it);
    if (!form || !form->testAttribute(Qt::WA_DeleteOnClose))
        return;
    // The form may be the one whose handler is running (Exit, No), so it is
    // deleted from the event loop, never here.
    form->close();
    if (form)
        form->deleteLater();
}

void Forms::setResolver(Resolver resolver)
{
    resolver_ = std::move(resolver);
}

void Forms::closeAll()
{
    while (!loaded_.empty())
        close(loaded_.begin()->first);
}

}  // namespace parlova
