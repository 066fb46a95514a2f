#include "run/command_line.h"
#include <iostream>
// Placeholder; replaced by the command line.
Parameter parameter_manipulate(int, char**) { return Parameter(); }
std::string help_text() { return {}; }
void help() { std::cout << help_text() << std::flush; }
