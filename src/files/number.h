#pragma once
// Number text shared by every reader and writer.
//
// Reading gives exactly what `std::istringstream(text) >> value` gives with libstdc++:
// leading white space skipped, the longest number prefix taken, the rest ignored. A failed
// read leaves 0, or +-largest double after an overflow ("1e999"); "1e", "inf", "nan" fail.
// Writing gives exactly what `std::cout << value` gives: %g with 6 significant digits.
#include <string>
#include <string_view>

struct Parsed_double {
  double value = 0;  // what the stream leaves in the variable, failed or not
  bool ok = false;   // false where the stream would set failbit
};

// Safe to call from several threads.
Parsed_double parse_double(std::string_view text);

// How many bytes of text the read takes (leading white space and the number); 0 when it
// fails. Text after them is what `>>` silently ignores ("1,5" reads as 1).
std::size_t number_prefix_length(std::string_view text);

// The slow reference: a string stream, exactly as the program's formats define reading.
Parsed_double parse_double_stream(std::string_view text);

// Longest text format_double can write (e.g. "-1.23457e-308" is 13).
inline constexpr int max_double_text = 24;

// Writes value as %g with 6 significant digits at out; returns the end. Thread-safe.
char* format_double(char* out, double value);

// The same as a string, for messages and file names.
std::string number_text(double value);

// format_double's text appended to out.
void append_number(std::string& out, double value);
