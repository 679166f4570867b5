#pragma once
// The windows were laid out for "MS Sans Serif" and "Arial"; where the
// machine lacks them, a sans serif of similar width stands in.

#include <QFont>
#include <QStringList>

namespace parlova {

// The family, then its stand-ins in order of preference.
QStringList familiesFor(const QString &name);

// "MS Sans Serif" (or its stand-in) at the given size.
QFont sansSerif(double points, bool bold);

}  // namespace parlova
