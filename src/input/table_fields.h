#pragma once
// Fields of the delimited tables users bring (CSV from R or a spreadsheet, TSV, blank-separated):
// the separator comes from the header, quoted fields lose their quotes ("" inside is one "),
// blanks around a field are dropped, and empty fields are kept, except that runs of blanks in
// a blank-separated table are one separator.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_options.h"

class Table_fields {
 public:
  // The separator of a table whose header (or first line) is line: a tab when it holds one,
  // else a comma, else a semicolon, else blanks.
  static char separator_of(std::string_view line);

  explicit Table_fields(char separator) : separator_(separator) {}

  // Replaces fields with line's, as views into line or into storage kept until the next call.
  void split(std::string_view line, std::vector<std::string_view>& fields);

  char separator() const { return separator_; }

 private:
  char separator_;
  std::string unquoted_;
};

// The field a missing value is written as in R's tables ("NA") or elsewhere (empty, "-").
bool missing_value(std::string_view field);

// 'COLUMN<VALUE' (<, <=, >, >=) for --seeds_where; false when it is not one comparison with a
// number.
bool seed_rule_named(std::string_view text, Seed_rule& rule);
