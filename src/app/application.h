#pragma once

class QWidget;

namespace parlova {

// Registers the factory of every window of the program with the forms
// registry, one line per form.
void registerForms();

// Opens the terms window, the program's first, and starts opening the
// question bank in the background for the quiz window that Yes loads.
QWidget *openTermsWindow();

// Starts the program on the terms window and runs until the last window closes.
int runApplication(int argc, char **argv);

} // namespace parlova
