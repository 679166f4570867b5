#pragma once
// The user's accessibility choices, kept in the user's settings
// ($XDG_CONFIG_HOME/talking-parlova/settings.ini), never beside the program.

namespace parlova::access {

// Whether the screen reader does the speaking: the character stays silent
// and what it would say is only announced to assistive technology. Off
// unless the user turned it on.
bool screenReaderSpeaks();
void setScreenReaderSpeaks(bool on);

} // namespace parlova::access
