#pragma once
#include <string>

#include "core/parameter.h"

// parameter_manipulate: parses and checks the command line. Returns only when it is valid;
// otherwise throws Run_exit with the message the user must see (status 255, or 0 for -h).
Parameter parameter_manipulate(int argc, char** argv);

// "Tavenor 2.0.0": the program's name and version, as the usage text begins.
std::string version_text();

// The usage text, byte for byte.
std::string help_text();

// help: writes the usage text to standard output, flushing after every line.
void help();
