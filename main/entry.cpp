/*
 * Hands the command line to tovrak_main and returns its exit code.
 */
#include "main/main.h"

int main(int argc, char** argv) { return tovrak_main(argc, argv); }
