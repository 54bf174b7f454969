/*
 * Starts the program through Host::run and returns its exit code.
 */
#include "host.h"

int main(int argc, char **argv)
{
    return Host::run(argc, argv);
}
