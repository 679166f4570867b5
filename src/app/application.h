#pragma once

namespace parlova {

// Starts the program on the terms window and runs until the last window closes.
int runApplication(int argc, char **argv);

}  // namespace parlova
