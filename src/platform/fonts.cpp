#include "platform/fonts.h"

namespace parlova {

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
    QFont font;
    font.setFamilies(familiesFor(QStringLiteral("MS Sans Serif")));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace parlova
