/*
 * Passes the command line to runProgram and returns its exit status.
 */
#include "app/launch/launch.h"

int main(int argc, char **argv)
{
    return parlova::runProgram(argc, argv);
}
