#pragma once
// The program's windows by name, one instance each: "terms",
// "quiz", "fonts-colours", "wallpaper", "about".
//
// load() creates a window (running its load sequence in its constructor) if it
// is not loaded; open() loads, shows without blocking and brings it forward;
// close() closes a loaded window and never loads one. Closing destroys the
// window, so the next load starts afresh. Windows are created with
// Qt::WA_DeleteOnClose; a window closed by its close box leaves the registry
// by the same path.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

namespace parlova {

class WindowRegistry {
public:
    using Factory = std::function<QWidget *()>;

    static WindowRegistry &instance();

    // Registers how a window is made. Registering again replaces the factory.
    void registerWindow(const QString &name, Factory factory);
    bool isRegistered(const QString &name) const;

    // Loads the window if it is not loaded; returns it (nullptr if unknown).
    QWidget *load(const QString &name);
    // Loads, shows modeless, raises and activates.
    QWidget *open(const QString &name);
    // Closes the window if loaded; does nothing otherwise. Destroys it at once.
    void close(const QString &name);
    bool isLoaded(const QString &name) const;
    // The loaded window, or nullptr; never loads.
    QWidget *find(const QString &name) const;

    template <class T> T *find(const QString &name) const { return qobject_cast<T *>(find(name)); }

    // Closes every loaded window (tests, shut-down).
    void closeAll();

    // Asked once for a window that is not registered, before load() gives up:
    // the program registers there the windows it loads after the terms
    // window. Tests leave it empty.
    using Resolver = std::function<void(const QString &name)>;
    void setResolver(Resolver resolver);

private:
    std::map<QString, Factory> factories_;
    Resolver resolver_;
    std::map<QString, QPointer<QWidget>> loaded_;
};

} // namespace parlova
