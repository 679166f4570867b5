#pragma once

class QWidget;

namespace parlova {

// Registers the factory of every window of the program with the window
// registry, one line per window.
void registerWindows();

// Starts opening the question bank the quiz window will open, on a worker
// thread, so that Yes does not wait for its key derivation.
void startBankPrefetch();

// Opens the terms window, the program's first, and starts opening the
// question bank in the background for the quiz window that Yes loads.
QWidget *openTermsWindow();

} // namespace parlova
