#pragma once
// The system directory under which character files are installed
// ("msagent/chars" below it). On Windows this is the Windows directory.
// Elsewhere it is the first data directory (~/.local/share, /usr/local/share,
// /usr/share) that holds msagent/chars, else the program's folder.

#include <QString>
#include <functional>

namespace parlova {

// Writes the directory (no trailing separator needed) into buffer as 8-bit
// text, NUL-terminated, and returns its length; returns 0 when it cannot be
// read, and the size the path needs when buffer is too small (writing nothing).
unsigned readSystemDirectory(char *buffer, unsigned size);

// The system directory with a trailing separator, "" when it cannot be read.
QString systemDirectory();

// The platform's path separator as the program writes it into paths.
inline constexpr char kPathSeparator = '/';

// Tests: replace what readSystemDirectory reports (an empty function restores
// the real lookup). The function returns the path, or an empty string to fail.
void setSystemDirectoryForTesting(std::function<QString()> provider);

}  // namespace parlova
