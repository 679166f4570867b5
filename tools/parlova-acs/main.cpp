// parlova-acs: command-line tool for Agent 2.0 character files.
//
//   parlova-acs info FILE
//   parlova-acs render FILE ANIMATION FRAME OUT.png [MOUTH]
//   parlova-acs build SPEC.json OUTFILE

#include "commands.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <iterator>

using namespace parlova::acstool;

namespace {

const Command commands[] = {
    { "info", "FILE", 1, 1, runInfo },
    { "render", "FILE ANIMATION FRAME OUT.png [MOUTH 0-6]", 4, 5, runRender },
    { "build", "SPEC.json OUTFILE", 2, 2, runBuild },
};

int usage()
{
    std::fputs("usage:\n", stderr);
    for (const auto &c : commands)
        std::fprintf(stderr, "  parlova-acs %s %s\n", c.name, c.usage);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    for (const auto &c : commands) {
        if (name != QLatin1String(c.name))
            continue;
        if (args.size() < c.minArgs || args.size() > c.maxArgs)
            return usage();
        try {
            return c.run(args);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "parlova-acs: %s\n", e.what());
            return 1;
        }
    }
    return usage();
}
