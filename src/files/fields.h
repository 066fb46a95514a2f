#pragma once
// Splitting a line of a tab-separated file into its fields, the one way every reader does it.
// Empty fields are dropped: consecutive delimiters count as one, leading and trailing ones
// produce nothing. Nothing is trimmed, and a carriage return stays in the last field.
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

inline constexpr std::size_t no_field_limit = std::numeric_limits<std::size_t>::max();

// Calls visit(field) for each non-empty piece of line between delimiters, in order, until
// `limit` fields have been visited or visit returns false. Returns how many were visited.
// Stopping at a limit leaves the rest of a long line unscanned.
template <class Visit>
std::size_t for_each_field(std::string_view line, char delimiter, Visit&& visit,
                           std::size_t limit = no_field_limit) {
  const char* p = line.data();
  const char* const end = p + line.size();
  std::size_t count = 0;
  while (count < limit) {
    while (p != end && *p == delimiter) ++p;
    if (p == end) break;
    const void* hit = std::memchr(p, delimiter, static_cast<std::size_t>(end - p));
    const char* stop = hit ? static_cast<const char*>(hit) : end;
    ++count;
    if (!visit(std::string_view(p, static_cast<std::size_t>(stop - p)))) break;
    p = stop;
  }
  return count;
}

// Replaces fields with the first `limit` fields of line, as views into it.
void split_fields(std::string_view line, char delimiter, std::vector<std::string_view>& fields,
                  std::size_t limit = no_field_limit);

// How many fields split_fields would return, without storing them.
std::size_t count_fields(std::string_view line, char delimiter);
