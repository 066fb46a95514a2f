/*
 * Splits lines of delimited tables into fields and parses the small comparison that picks seeds. A
 * caller chooses the separator once from the header, then calls split for each line. Plain fields
 * are views into the line itself, and quoted ones are views into unquoted_, which the next split
 * overwrites, so both the line and the object must outlive any use of the fields.
 */
#include "input/table_fields.h"

#include "files/number.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

char Table_fields::separator_of(std::string_view line) {
  // Space is only the fallback, so "gene name,score" is split at the comma.
  for (const char c : {'\t', ',', ';'})
    if (line.find(c) != std::string_view::npos) return c;
  return ' ';
}

void Table_fields::split(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  // Unquoted text is never longer than the line: reserving it keeps every view valid.
  unquoted_.clear();
  unquoted_.reserve(line.size());
  if (line.substr(0, 3) == "\xef\xbb\xbf") line.remove_prefix(3);  // a spreadsheet's byte-order mark
  const bool blanks = separator_ == ' ';
  std::size_t at = 0;
  if (blanks) {
    while (at < line.size() && blank(line[at])) ++at;
    // A line of blanks gives no fields here, while an empty line in a table with another separator
    // gives one empty field.
    if (at == line.size()) return;
  }
  // Each pass reads one field and leaves at on the separator or the end. With a comma, the line "a
  // ""b""",c, gives three fields: a "b", then c, then an empty one.
  while (true) {
    while (at < line.size() && line[at] == ' ' && !blanks) ++at;
    if (at < line.size() && line[at] == '"') {
      const std::size_t start = unquoted_.size();
      std::size_t p = at + 1;
      while (p < line.size()) {
        if (line[p] == '"') {
          if (p + 1 < line.size() && line[p + 1] == '"') {
            unquoted_ += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        unquoted_ += line[p++];
      }
      // Quoted text is not trimmed, so blanks inside the quotes survive. A quote that is never
      // closed takes the rest of the line, separators included.
      fields.emplace_back(unquoted_.data() + start, unquoted_.size() - start);
      // Anything between the closing quote and the separator is dropped.
      while (p < line.size() && !(blanks ? blank(line[p]) : line[p] == separator_)) ++p;
      at = p;
    } else {
      std::size_t p = at;
      while (p < line.size() && !(blanks ? blank(line[p]) : line[p] == separator_)) ++p;
      fields.push_back(trimmed(line.substr(at, p - at)));
      at = p;
    }
    if (at >= line.size()) return;
    if (blanks) {
      while (at < line.size() && blank(line[at])) ++at;
      if (at == line.size()) return;
    } else {
      ++at;  // past the separator; a separator at the end leaves one empty field
      if (at == line.size()) {
        fields.emplace_back();
        return;
      }
    }
  }
}

// The match is exact and case-sensitive: "nan" or "n/a" counts as a value.
bool missing_value(std::string_view field) { return field.empty() || field == "NA" || field == "-" || field == "NaN"; }

// Splits at the first < or >: "padj<=0.05" gives column padj, less_equal and 0.05. The result is
// built in a local, so rule is untouched whenever false is returned.
bool seed_rule_named(std::string_view text, Seed_rule& rule) {
  const std::size_t at = text.find_first_of("<>");
  if (at == std::string_view::npos || at == 0) return false;
  Seed_rule read;
  read.column = std::string(text.substr(0, at));
  std::size_t value_at = at + 1;
  const bool equal = value_at < text.size() && text[value_at] == '=';
  if (equal) ++value_at;
  read.compare = text[at] == '<' ? (equal ? Seed_rule::Compare::less_equal : Seed_rule::Compare::less)
                                 : (equal ? Seed_rule::Compare::greater_equal : Seed_rule::Compare::greater);
  const std::string_view number = text.substr(value_at);
  // The whole rest must be the number: "padj<0.05x" is a typo, not 0.05.
  if (number.empty() || number.front() == ' ' || number_prefix_length(number) != number.size()) return false;
  read.value = parse_double(number).value;
  rule = std::move(read);
  return true;
}

