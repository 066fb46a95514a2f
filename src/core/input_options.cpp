/*
 * Turns the text of input options into values: format names into enum members, comma-separated
 * columns into a list, and a seed rule into a yes or no for a number.
 */
#include "core/input_options.h"


// A NaN x satisfies none of the four comparisons, so it never counts as a match.
bool Seed_rule::holds(double x) const {
  switch (compare) {
    case Compare::less:
      return x < value;
    case Compare::less_equal:
      return x <= value;
    case Compare::greater:
      return x > value;
    // Leaves the switch for the final return, which gives the function a result on every path.
    case Compare::greater_equal:
      break;
  }
  return x >= value;
}

bool network_format_named(std::string_view name, Network_format& format) {
  static constexpr std::pair<std::string_view, Network_format> names[] = {
      {"tavenor", Network_format::tavenor}, {"headerless", Network_format::headerless},
      {"string", Network_format::string},   {"biogrid", Network_format::biogrid},
      {"table", Network_format::table}};
  // The match is exact, including case, and format is written only on a match.
  for (const auto& [text, value] : names)
    if (name == text) {
      format = value;
      return true;
    }
  return false;
}

bool gene_list_format_named(std::string_view name, Gene_list_format& format) {
  static constexpr std::pair<std::string_view, Gene_list_format> names[] = {
      {"tavenor", Gene_list_format::tavenor}, {"headerless", Gene_list_format::headerless},
      {"table", Gene_list_format::table}};
  for (const auto& [text, value] : names)
    if (name == text) {
      format = value;
      return true;
    }
  return false;
}

std::string invalid_choice_message(std::string_view option, std::string_view value, std::string_view accepted) {
  return "Invalid value of " + std::string(option) + ": " + std::string(value) + " (accepted: " +
         std::string(accepted) + ")\n";
}

std::vector<std::string> column_names(std::string_view value) {
  std::vector<std::string> names;
  std::size_t at = 0;
  // Each pass takes one name, and the last has no comma after it: "A,,B" gives "A", "" and "B",
  // and an empty value gives one empty name.
  while (true) {
    const std::size_t comma = value.find(',', at);
    names.emplace_back(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return names;
}
