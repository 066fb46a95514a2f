#pragma once
// Splitting a line of a tab-separated file into its fields. Empty fields are dropped:
// consecutive delimiters count as one, leading and trailing ones produce nothing.
#include <string>
#include <string_view>
#include <vector>

// Fills fields with the non-empty pieces of line between delimiters; line is not changed.
void string_delimit(std::string& line, char delimiter, std::vector<std::string>& fields);

// The same split without copies: views into line, valid as long as line is.
void split_fields(std::string_view line, char delimiter, std::vector<std::string_view>& fields);

// Counts the fields split_fields would return, without storing them.
std::size_t count_fields(std::string_view line, char delimiter);
