#pragma once
// Where the learner keeps progress for many machines, and who this machine
// is: group "sync" of the user's settings
// ($XDG_CONFIG_HOME/talking-parlova/settings.ini).
//
// The folder is empty until the learner chooses one (Options > "Keep
// Progress in a Folder..."); without one nothing of this is used. The
// device identity is made once, the first time it is needed, and kept with
// the identity of the machine it was made on: settings copied to another
// machine make a new one there, so two machines never write one journal.

#include <QString>

namespace parlova::learning {

// The chosen folder; empty for none.
QString progressFolder();
void setProgressFolder(const QString &folder); // empty: none

// This machine's identity in the synced folder: 16 lowercase hex digits.
QString deviceIdentity();

} // namespace parlova::learning
