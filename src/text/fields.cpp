/*
 * Both splitters search for the next delimiter from a moving start, one storing copies and the
 * other views, while the counter makes a single pass over the characters.
 */
#include "text/fields.h"

void string_delimit(std::string& line, char delimiter, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t stop = line.find(delimiter, start);
    if (stop == std::string::npos) stop = line.size();
    // For "a,,b" split at ',', start 2 gives stop 2, so nothing is stored and start moves to 3.
    if (stop > start) fields.emplace_back(line, start, stop - start);
    start = stop + 1;
  }
}

void split_fields(std::string_view line, char delimiter, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t stop = line.find(delimiter, start);
    if (stop == std::string_view::npos) stop = line.size();
    if (stop > start) fields.push_back(line.substr(start, stop - start));
    start = stop + 1;
  }
}

std::size_t count_fields(std::string_view line, char delimiter) {
  std::size_t count = 0;
  bool in_field = false;
  for (char c : line) {
    if (c == delimiter) {
      in_field = false;
    } else if (!in_field) {
      // Counts a field at its first character only.
      in_field = true;
      ++count;
    }
  }
  return count;
}
