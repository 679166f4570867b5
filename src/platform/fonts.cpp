#include "platform/fonts.h"

#include <QFontDatabase>

namespace parlova {

namespace {

// The families of a list that the machine has, in the list's order; the
// whole list when it has none of them, so Qt's own fallback still applies.
// Qt resolves a family it does not have through fontconfig's substitution
// rules before it moves on to the next, which costs milliseconds at start-up
// for each missing name; the family drawn with is the same either way.
QStringList installedOf(const QStringList &families)
{
    const QStringList installed = QFontDatabase::families();
    QStringList present;
    for (const QString &family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            present << family;
    return present.isEmpty() ? families : present;
}

}  // namespace

QStringList familiesFor(const QString &name)
{
    QStringList families{name};
    if (name == QLatin1String("MS Sans Serif"))
        families << QStringLiteral("Microsoft Sans Serif");
    families << QStringLiteral("Arial") << QStringLiteral("Liberation Sans") << QStringLiteral("Nimbus Sans")
             << QStringLiteral("Helvetica");
    families.removeDuplicates();
    return families;
}

QFont sansSerif(double points, bool bold)
{
    static const QStringList families = installedOf(familiesFor(QStringLiteral("MS Sans Serif")));
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace parlova
