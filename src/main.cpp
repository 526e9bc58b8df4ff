/*
 * Hands run the command-line arguments after the program name; with argc 0 the range is empty.
 */
#include "shell/startup.hpp"

#include <algorithm>

int main(int argc, char** argv) { run({argv + std::min(argc, 1), argv + argc}); }
