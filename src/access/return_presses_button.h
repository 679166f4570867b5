#pragma once
// Return (or Enter on the keypad) on a focused push button presses it, in
// every window of the program, as users of desktop programs expect. Qt
// gives this only to the default buttons of dialogs; the program's windows
// are not dialogs, so one filter on the application does it for all of
// them, present and future.

class QCoreApplication;
class QObject;

namespace parlova {

// Installs the filter on app (once; later calls do nothing). It lives as
// long as the application.
void installReturnPressesButtons(QCoreApplication *app);

} // namespace parlova
