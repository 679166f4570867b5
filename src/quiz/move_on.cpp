#include "quiz/move_on.h"

#include "platform/user_settings.h"

#include "character/character_control.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

namespace parlova {

namespace {

// The user's own settings: $XDG_CONFIG_HOME/talking-parlova/ (the program
// folder is never written).
QSettings userSettings()
{
    // A new QSettings on each call, so every read and write goes to the INI file at
    // userSettingsPath().
    return QSettings(userSettingsPath(), QSettings::IniFormat);
}

} // namespace

QMenu *optionsMenu(QMenuBar *bar)
{
    const QString title = QStringLiteral("Options");
    QAction *help = nullptr;
    // One pass over the top-level entries: an existing Options menu is returned at once, and the
    // last one titled Help is kept as the place to insert before.
    for (QAction *action : bar->actions()) {
        if (!action->menu())
            continue;
        if (action->menu()->title() == title)
            return action->menu();
        if (action->menu()->title() == QLatin1String("Help"))
            help = action;
    }
    auto *menu = new QMenu(title, bar);
    // With no Help menu, help stays null and the new menu goes at the end of the bar.
    bar->insertMenu(help, menu);
    return menu;
}

QAction *addStopSpeakingEntry(QMenuBar *bar)
{
    QAction *entry = optionsMenu(bar)->addAction(QStringLiteral("Stop speaking when I move on"));
    entry->setObjectName(QStringLiteral("stopSpeakingEntry"));
    entry->setCheckable(true);
    entry->setChecked(userSettings().value(kStopSpeakingOnMoveKey, false).toBool());
    // Tied to the entry as context, so the connection ends with it.
    QObject::connect(entry, &QAction::toggled, entry, [](bool on) {
        QSettings settings = userSettings();
        settings.setValue(kStopSpeakingOnMoveKey, on);
    });
    return entry;
}

void stopSpeakingOnMove(const QAction *entry, AgentCharacter *character)
{
    if (entry && entry->isChecked() && character)
        character->stop();
}

} // namespace parlova
