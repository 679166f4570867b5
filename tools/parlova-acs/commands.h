#pragma once
// The subcommands of parlova-acs. Each takes its arguments (after the
// subcommand name), prints its result on stdout and returns the exit status;
// failures are thrown as std::exception and reported by main with status 1.

#include <QStringList>

namespace parlova::acstool {

struct Command {
    const char *name;
    const char *usage; // arguments, for the usage text
    int minArgs;
    int maxArgs;
    int (*run)(const QStringList &args);
};

int runInfo(const QStringList &args);
int runRender(const QStringList &args);
int runBuild(const QStringList &args);

// Thrown for a wrong use of a subcommand or an error outside the file
// format (a missing animation, an unwritable output).
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace parlova::acstool
