/*
 * Hands the whole program to run, whose result becomes the exit status.
 */
#include "main/cli.h"

int main(int argc, char** argv) { return tavrel::main::run(argc, argv); }
