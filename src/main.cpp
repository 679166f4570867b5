#include "app/application.h"

int main(int argc, char **argv)
{
    return parlova::runApplication(argc, argv);
}
