#pragma once

namespace parlova {

// Registers the factory of every window of the program with the forms
// registry, one line per form.
void registerForms();

// Starts the program on the terms window and runs until the last window closes.
int runApplication(int argc, char **argv);

} // namespace parlova
