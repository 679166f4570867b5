#include "app/application.h"

#include <QApplication>
#include <QTextStream>

namespace parlova {

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talking Parlova"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QTextStream(stdout) << "Talking Parlova 1.0: core library built; the windows are not in this build yet.\n";
    return 0;
}

}  // namespace parlova
