#pragma once
// The program keeps only the terms window in its own file. Every other
// window, and what they use (the question bank and its encryption, the
// character, speech and audio, charts, deck import), lives in a module
// beside it that is loaded while the user reads the terms, so the terms
// window comes up without waiting for any of those libraries to load.

#include <QString>

namespace parlova {

// The module's file name, in the program's own folder.
inline constexpr char kWindowsModuleFile[] = "talking-parlova-windows.so";

// The function the module exports: registers its windows with the window
// registry and starts opening the question bank ahead. It takes the
// program's version and refuses (returns false) a module built for another.
inline constexpr char kWindowsModuleEntry[] = "parlova_windows_start";
using WindowsModuleEntry = bool (*)(const char *programVersion);
inline constexpr char kWindowsModuleVersion[] = "talking-parlova 1.0.0 windows 1";

// Beside the module, the build (and the install, for the installed copy)
// records its size and CRC-32C: "SIZE CRC32C\n".
inline constexpr char kWindowsModuleRecordSuffix[] = ".check";

// Whether the file at path is the module the build made: its size and
// checksum against the record beside it. Empty when it is, else the cause
// and how to repair it. A module cut short would otherwise end the program
// with SIGBUS when the loader touches the part that is missing.
QString checkWindowsModule(const QString &path);

// Checks the module at path, loads it and runs its entry. Returns an empty
// string when the windows are registered, else the message for the user,
// naming the file and the cause. The module stays loaded for the rest of
// the run.
QString loadWindowsModule(const QString &path);

} // namespace parlova
