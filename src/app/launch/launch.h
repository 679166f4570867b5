#pragma once

namespace parlova {

// Starts the program on the terms window and runs until the last window
// closes. The rest of the windows come from the windows module.
int runProgram(int argc, char **argv);

} // namespace parlova
