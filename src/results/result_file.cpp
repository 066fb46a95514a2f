/*
 * Turns the text of a result file into a typed table, or stops with a message naming the file and,
 * where one is at fault, the line. read_result_file loads the file and hands it to
 * parse_result_text, which cuts it into lines, matches the header against the layout, then splits
 * and converts line by line into the table's columns. A module list has its own format and goes to
 * parse_module_list instead. Lines and fields are views into the loaded text, so that text must
 * stay alive until the values have been copied into the table.
 */
#include "results/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/run_error.h"
#include "core/stop.h"
#include "files/fields.h"

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw fail_stderr(path + ": " + what); }

[[noreturn]] void fail_at(const std::string& path, std::size_t number, const std::string& what) {
  fail(path, "line " + std::to_string(number) + ": " + what);
}

std::string read_whole(const std::string& path, const std::string& what) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) fail(path, "no such file");
    fail(path, std::string("cannot be read (") + std::strerror(errno) + ")");
  }
  // Zeroed first, so that when fstat fails st_mode is 0, neither a directory nor a regular file,
  // and the reading loop still runs.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    fail(path, "is a directory, expected " + what);
  }
  std::string text;
  if (S_ISREG(status.st_mode)) text.reserve(static_cast<std::size_t>(status.st_size));
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may set errno itself and so change the reason reported.
      const int error = errno;
      ::close(fd);
      fail(path, std::string("cannot be read (") + std::strerror(error) + ")");
    }
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The lines of text without their "\n"; a final "\n" ends the last line rather than starting one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  // The bound is <= so that the part after the last "\n" is taken even when empty; end + 1 then
  // passes the size and ends the loop. "a\nb\n" gives "a", "b" and "", the last popped below.
  // Empty text gives no lines.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view cut_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// For quoting a line in a message: every carriage return at its end dropped.
std::string shown_line(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

// As the program splits a line: at tabs, empty fields dropped, one "\r" cut.
void split_line(std::string_view line, std::vector<std::string_view>& fields) {
  split_fields(cut_carriage_return(line), '\t', fields);
}

// Every tab splits: an empty field stays.
void split_every_tab(std::string_view line, std::vector<std::string_view>& fields) {
  line = cut_carriage_return(line);
  fields.clear();
  std::size_t at = 0;
  // Pushes one field more than there are tabs: "a\t\tb" gives "a", "" and "b", and an empty line
  // gives a single empty field.
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string quoted(std::string_view column, std::string_view text) {
  return std::string(column) + " '" + std::string(text) + "'";
}

// Accepts 0 to the largest int64, with space around it and an optional sign. "+5" is 5 and "-0" is
// 0; "-3" is refused as negative, "3.0" because parsing stops at the point, and
// 9223372036854775808 because it is one past the range.
std::int64_t whole_value(const std::string& path, std::size_t number, std::string_view column, std::string_view text) {
  std::string_view digits = trimmed(text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    fail_at(path, number, quoted(column, text) + " is not a whole number");
  if (negative && magnitude != 0) fail_at(path, number, quoted(column, text) + " is negative");
  return static_cast<std::int64_t>(magnitude);
}

double real_value(const std::string& path, std::size_t number, std::string_view column, std::string_view text) {
  std::string_view number_text = trimmed(text);
  // from_chars takes no leading "+", so one is dropped, but not before another sign: "+-5" would
  // otherwise be read as -5.
  if (number_text.size() > 1 && number_text.front() == '+' && number_text[1] != '-' && number_text[1] != '+')
    number_text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), value);
  if (number_text.empty() || end != number_text.data() + number_text.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range))
    fail_at(path, number, quoted(column, text) + " is not a number");
  // Out of range: beyond the largest double is not finite; below the smallest is (near) zero.
  if (error == std::errc::result_out_of_range) value = std::strtod(std::string(number_text).c_str(), nullptr);
  // from_chars accepts "inf" and "nan" without an error, and strtod turns "1e999" into infinity;
  // all three are stopped here. "1e-400" comes back as 0 and passes.
  if (!std::isfinite(value)) fail_at(path, number, quoted(column, text) + " is not a finite number");
  return value;
}

// A number, or NaN for the words a run writes where it computed nothing.
double optional_real_value(const std::string& path, std::size_t number, std::string_view column,
                           std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "na" || lower == "nan" || lower == "-" || lower == "none") return std::nan("");
  return real_value(path, number, column, text);
}

std::vector<std::string> names_of(const Result_layout& layout, bool with_optional) {
  std::vector<std::string> names;
  for (const auto& [name, kind] : layout.columns)
    if (with_optional || name != layout.optional) names.push_back(name);
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? "\\t" : "") + names[i];
  return text;
}

// The four-iterator std::equal compares lengths as well, so a header holding just the first few
// names does not match.
bool header_is(const std::vector<std::string_view>& header, const std::vector<std::string>& names) {
  return std::equal(header.begin(), header.end(), names.begin(), names.end());
}

// Under texts the columns are declared as text, which is what makes add_row copy the fields
// unconverted. with_optional must agree with the header found, since add_row pairs columns and
// fields by position.
Result_table start_table(const Result_layout& layout, Result_values values, bool with_optional) {
  Result_table table;
  for (const auto& [name, kind] : layout.columns)
    if (with_optional || name != layout.optional)
      table.columns.push_back({name, values == Result_values::texts ? Column_kind::text : kind, {}, {}, {}, {}});
  return table;
}

// fields must have at least as many entries as the table has columns, which the callers check
// first. A value that cannot be converted throws midway and leaves columns of unequal length.
void add_row(Result_table& table, const std::vector<std::string_view>& fields, std::size_t number,
             const std::string& path) {
  table.line_numbers.push_back(number);
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    Result_column& column = table.columns[c];
    switch (column.kind) {
      case Column_kind::text:
        column.texts.emplace_back(fields[c]);
        break;
      case Column_kind::whole:
        column.wholes.push_back(whole_value(path, number, column.name, fields[c]));
        break;
      case Column_kind::real:
        column.reals.push_back(optional_real_value(path, number, column.name, fields[c]));
        break;
      case Column_kind::module_genes:
        column.lists.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(c), fields.end());
        break;
    }
  }
}

// In field order. What follows a label is the value, so "module 12" leaves "12". A whole line
// reads, with tabs between the fields, "module 12", "seed_gene_fraction 0.5", "number of genes:
// 2", "genes:", "A", "B".
constexpr std::string_view module_line_labels[] = {"module ", "seed_gene_fraction ", "number of genes: ", "genes:"};

Result_table parse_module_list(const std::vector<std::string_view>& lines, const std::string& path,
                               const Result_layout& layout, Result_values values) {
  Result_table table;
  if (lines.empty() || !lines[0].starts_with("The parameters used"))
    fail_at(path, 1, "does not begin with the parameter block of " + layout.what);
  // 0 means not found, which cannot clash with a real result because the search starts at index 1.
  // Once set, it is the index of the first line after "Modules:", where the second loop starts.
  std::size_t modules_line = 0;
  for (std::size_t i = 1; i < lines.size() && modules_line == 0; ++i) {
    const std::string line = shown_line(lines[i]);
    if (trimmed(line) == "Modules:") {
      modules_line = i + 1;
      break;
    }
    // Splits at the first colon, so a value may hold colons: "file: a:b" gives "file" and "a:b". A
    // blank line in the block has no colon and is an error.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) fail_at(path, i + 1, "'" + line + "' is not a 'name: value' line");
    table.parameters.emplace_back(trimmed(std::string_view(line).substr(0, colon)),
                                  trimmed(std::string_view(line).substr(colon + 1)));
  }
  if (modules_line == 0) fail(path, "the parameter block does not end with a 'Modules:' line");
  // Returned before a module line is looked at, so the table has no columns and faults further
  // down go unreported.
  if (values == Result_values::parameters) return table;

  // module, seed_gene_fraction, genes, gene_names
  Result_table rows = start_table(layout, Result_values::typed, true);
  rows.parameters = std::move(table.parameters);
  std::vector<std::string_view> fields;
  for (std::size_t i = modules_line; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    split_line(lines[i], fields);
    if (fields.empty()) continue;
    // Four is the size of a line without genes. The label loop tests labelled first, so a shorter
    // line is not read past its end.
    bool labelled = fields.size() >= 4;
    for (std::size_t f = 0; labelled && f < 4; ++f) labelled = fields[f].starts_with(module_line_labels[f]);
    if (!labelled) fail_at(path, number, "not a module line of " + layout.what + ": '" + shown_line(lines[i]) + "'");
    const std::int64_t module = whole_value(path, number, "module", fields[0].substr(module_line_labels[0].size()));
    const double fraction =
        real_value(path, number, "seed_gene_fraction", fields[1].substr(module_line_labels[1].size()));
    const std::int64_t count =
        whole_value(path, number, "number of genes", fields[2].substr(module_line_labels[2].size()));
    // The fields after the four labelled ones are the gene names: "number of genes: 2" followed by
    // A, B and C gives 3 and stops the read. The comparison with "genes:" is exact, since
    // starts_with above also lets "genes:A" through.
    const std::size_t named = fields.size() - 4;
    if (fields[3] != "genes:" || named != static_cast<std::size_t>(count))
      fail_at(path, number,
              "module " + std::to_string(module) + " names " + std::to_string(named) + " genes, not " +
                  std::to_string(count));
    rows.line_numbers.push_back(number);
    // Positions and vectors are fixed here, so a module list layout needs its columns in this
    // order, with the kinds whole, real, whole and module_genes.
    rows.columns[0].wholes.push_back(module);
    rows.columns[1].reals.push_back(fraction);
    rows.columns[2].wholes.push_back(count);
    rows.columns[3].lists.emplace_back(fields.begin() + 4, fields.end());
  }
  return rows;
}

}  // namespace

Result_layout Result_layout::from_entry(const Output_layout& layout) {
  Result_layout made;
  made.what = layout.what;
  for (const Output_column& column : layout.columns) made.columns.emplace_back(column.name, column.kind);
  made.header = layout.header;
  made.empty_fields = layout.empty_fields;
  // The entry's optional may be a null pointer, from which a std::string must not be built.
  made.optional = layout.optional ? layout.optional : "";
  made.module_list = layout.module_list;
  return made;
}

std::vector<Result_layout> table_layouts() {
  std::vector<Result_layout> layouts;
  for (const Output_file_entry& entry : output_files())
    if (!entry.layout.columns.empty()) layouts.push_back(Result_layout::from_entry(entry.layout));
  return layouts;
}

Result_table parse_result_text(std::string_view text, const std::string& path, const Result_layout& layout,
                               const std::vector<Result_layout>& known, Result_values values) {
  // Result files are text: a binary file (a .npy kernel, say) would be quoted byte for byte.
  if (text.find('\0') != std::string_view::npos)
    fail(path, "this is not a text file (it holds a NUL byte), expected " + layout.what);
  const std::vector<std::string_view> lines = lines_of(text);
  if (layout.module_list) return parse_module_list(lines, path, layout, values);

  std::vector<std::string_view> fields;
  // Without a header nothing tells whether the optional column is there, so all columns are
  // required.
  if (!layout.header) {
    Result_table table = start_table(layout, values, true);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      split_line(lines[i], fields);
      if (fields.empty()) continue;
      if (fields.size() != table.columns.size())
        fail_at(path, i + 1,
                std::to_string(fields.size()) + " fields where " + std::to_string(table.columns.size()) +
                    " are expected");
      add_row(table, fields, i + 1, path);
    }
    return table;
  }

  if (lines.empty()) fail(path, "the file is empty, expected " + layout.what);
  split_line(lines[0], fields);
  bool with_optional = true;
  // The shorter header is tried first and settles the width of the rows: columns a, b and c with c
  // optional and the header "a\tb" give rows of two fields.
  if (!layout.optional.empty() && header_is(fields, names_of(layout, false))) {
    with_optional = false;
  } else if (!header_is(fields, names_of(layout, true))) {
    for (const Result_layout& other : known)
      if (other.header && (header_is(fields, names_of(other, true)) || header_is(fields, names_of(other, false))))
        fail(path, "this is " + other.what + ", expected " + layout.what);
    std::vector<std::string> header(fields.begin(), fields.end());
    fail_at(path, 1,
            "wrong header '" + (header.empty() ? std::string("(empty line)") : joined(header)) + "', expected " +
                layout.what + " with the header '" + joined(names_of(layout, true)) + "'");
  }
  Result_table table = start_table(layout, values, with_optional);
  const std::size_t width = table.columns.size();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // True once in 65536 lines, so a long read can be interrupted without a check per line.
    if ((i & 0xffff) == 0) throw_if_stop_requested();
    split_line(lines[i], fields);
    if (fields.empty()) continue;
    // Split again only after the blank test: split_every_tab gives a blank line one empty field,
    // which would fail the width check of a wider table. A line of nothing but tabs counts as
    // blank too.
    if (layout.empty_fields) split_every_tab(lines[i], fields);
    if (fields.size() != width)
      fail_at(path, i + 1,
              std::to_string(fields.size()) + " fields where " + std::to_string(width) + " are expected: '" +
                  shown_line(lines[i]) + "'");
    add_row(table, fields, i + 1, path);
  }
  return table;
}

Result_table read_result_file(const std::string& path, const Result_layout& layout,
                              const std::vector<Result_layout>& known, Result_values values) {
  // The string from read_whole lives until this full expression ends, so the views into it hold
  // for the whole parse.
  return parse_result_text(read_whole(path, layout.what), path, layout, known, values);
}
