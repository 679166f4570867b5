#pragma once
// Making a file, or a folder's list of names, reach the disk: what a write
// that must survive a power cut does before and after renaming a new file
// over the old.

#include <QString>

namespace parlova {

// fsync of a file or a folder; false with errno set when it fails. Where the
// platform has no such call, true.
bool flushToDisk(const QString &path);

} // namespace parlova
