/*
 * Two uses of for_each_field, one storing views and one only counting, so both drop empty fields
 * alike.
 */
#include "files/fields.h"

void split_fields(std::string_view line, char delimiter, std::vector<std::string_view>& fields,
                  std::size_t limit) {
  // Keeps the vector's capacity for the next line.
  fields.clear();
  for_each_field(
      line, delimiter,
      [&fields](std::string_view field) {
        fields.push_back(field);
        return true;
      },
      limit);
}

std::size_t count_fields(std::string_view line, char delimiter) {
  return for_each_field(line, delimiter, [](std::string_view) { return true; });
}
