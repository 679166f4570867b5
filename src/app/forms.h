#pragma once
// The program's windows by form name, one instance each: "frmIntro",
// "frmFlash", "frmCFonts", "frmWallpaper", "FrmAbout".
//
// load() creates a form (running its load sequence in its constructor) if it
// is not loaded; open() loads, shows without blocking and brings it forward;
// close() closes a loaded form and never loads one. Closing destroys the
// window, so the next load starts afresh. Windows are created with
// Qt::WA_DeleteOnClose; a window closed by its close box leaves the registry
// by the same path.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

namespace parlova {

class Forms {
public:
    using Factory = std::function<QWidget *()>;

    static Forms &instance();

    // Registers how a form is made. Registering again replaces the factory.
    void registerForm(const QString &name, Factory factory);
    bool isRegistered(const QString &name) const;

    // Loads the form if it is not loaded; returns it (nullptr if unknown).
    QWidget *load(const QString &name);
    // Loads, shows modeless, raises and activates.
    QWidget *open(const QString &name);
    // Closes the form if loaded; does nothing otherwise. Destroys it at once.
    void close(const QString &name);
    bool isLoaded(const QString &name) const;
    // The loaded form, or nullptr; never loads.
    QWidget *find(const QString &name) const;

    template <class T>
    T *find(const QString &name) const
    {
        return qobject_cast<T *>(find(name));
    }

    // Closes every loaded form (tests, shut-down).
    void closeAll();

    // Asked once for a form that is not registered, before load() gives up:
    // the program registers there the windows it loads after the terms
    // window. Tests leave it empty.
    using Resolver = std::function<void(const QString &name)>;
    void setResolver(Resolver resolver);

private:
    std::map<QString, Factory> factories_;
    Resolver resolver_;
    std::map<QString, QPointer<QWidget>> loaded_;
};

}  // namespace parlova
