/*
 * Hands the command line to runProgram and exits with its result.
 */
#include "cli/app.h"

int main(int argc, char** argv) { return qfcli::runProgram(argc, argv); }
