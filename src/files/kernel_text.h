#pragma once
// Number text for the kernel file, whose n^2 values make the common routines the cost of
// the whole step. Both functions give byte for byte what format_double writes and the value
// parse_double reads; they take a short exact path for the plain values the file holds and
// hand everything else to those routines.
#include <string_view>

// Writes value as %g with 6 significant digits at out; returns the end. Thread-safe.
char* format_kernel_value(char* out, double value);

// Reads a field as `>>` reads a double (see parse_double). Thread-safe.
struct Parsed_double;
Parsed_double parse_kernel_value(std::string_view text);

// The value format_kernel_value's text of value reads back as, without the text for the plain
// values the file holds. Thread-safe.
double kernel_value_through_text(double value);
