#pragma once
// parlova-db's care for the files around it: an output never written over
// one of the command's inputs. (A half-written bank is removed on a signal
// by writeBank itself, see platform/temporary_files.h.)

#include <QString>
#include <QStringList>

namespace parlova::db {

// Whether a and b are the same file: the same path, a link to it or a hard
// link of it. A file that does not exist is no other file.
bool sameFile(const QString &a, const QString &b);

// The first of `inputs` that `output` would write over, or an empty string.
QString inputWrittenOver(const QString &output, const QStringList &inputs);

} // namespace parlova::db
