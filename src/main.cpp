#include "shell/startup.hpp"

int main() { run(); }
