#pragma once
// "Stop speaking when I move on": a preference of the user's, off by default,
// kept in the user's settings. When it is on, a command that moves to
// another question (Previous, Next, the go-to list, a Section, auto-next)
// stops the character's current and queued speech before it speaks the new
// text, so quick clicks on Next are not followed by every question's speech
// in turn. Off, every text is spoken in the order asked, as always.

#include <QString>

class QAction;
class QMenu;
class QMenuBar;

namespace parlova {

class AgentCharacter;

// The settings key of the preference in the user's settings.
inline const QString kStopSpeakingOnMoveKey = QStringLiteral("quiz/stopSpeakingWhenMovingOn");

// Adds the checkable entry "Stop speaking when I move on" to the "Options"
// menu of `bar` (made before "Help" when the bar has none), checked as the
// user last left it; ticking or clearing it is remembered at once.
QAction *addStopSpeakingEntry(QMenuBar *bar);

// The "Options" menu of `bar`, made before "Help" when the bar has none.
QMenu *optionsMenu(QMenuBar *bar);

// Called by a command that moves on, before it speaks: stops the
// character's speech when the entry is ticked. Either may be null.
void stopSpeakingOnMove(const QAction *entry, AgentCharacter *character);

} // namespace parlova
