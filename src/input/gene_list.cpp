// Reading the candidate gene list and restricting it to the network. The importance steps
// of Gene_list live in src/propagation/.
#include "input/gene_list.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <iostream>
#include <string_view>
#include <vector>

#include "files/line_reader.h"
#include "files/fields.h"
#include "input/network.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "files/number.h"
#include "files/output_file.h"
#include "input/id_map.h"
#include "input/identifiers.h"
#include "input/notes.h"
#include "input/table_fields.h"

// The default format through the one reader of every format, its notes dropped.
Gene_list::Gene_list(std::istream& in, const Parameter& parameters, const std::string& file) {
  Input_report report;
  *this = Gene_list(in, parameters, file, report);
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t column_of(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  return npos;
}

std::string names_text(const std::vector<std::string>& header) {
  std::string text;
  for (std::size_t i = 0; i < header.size() && i < 40; ++i) text += (i ? ", " : "") + shown_bytes(header[i], 40);
  return text;
}

// The header message of the list's format, as the reader of the tavenor format words it.
Run_exit header_refused(std::string_view header, std::size_t columns) {
  return fail_stderr("The header line is " + std::string(header) + "and its size() is " + std::to_string(columns) +
                     " , the input format of the gene list file is incorrect!\n");
}

}  // namespace

Gene_list::Gene_list(std::istream& in, const Parameter& parameters, const std::string& file, Input_report& report,
                     const Id_map* map) {
  // A CR-only file owes its note after whatever the read says, refusal or warning.
  std::string cr_note;
  try {
    read_list(in, parameters, file, report, map, cr_note);
  } catch (Run_exit& stop) {
    stop.notes += cr_note;
    throw;
  }
  report.notes += cr_note;
}

void Gene_list::read_list(std::istream& in, const Parameter& parameters, const std::string& file, Input_report& report,
                          const Id_map* map, std::string& cr_note) {
  if (!in) throw cannot_read(Input_file::gene_list);
  const Input_options& options = parameters.input;
  Line_reader reader(in);
  std::string_view line;
  if (!reader.next(line)) line = {};
  const std::string header(line);
  // A UTF-16 list gives gene names full of NUL bytes: refuse it, saying why.
  if (looks_utf16(header)) {
    Run_exit stop = header_refused(line, count_fields(line, '\t'));
    stop.notes = utf16_note(file, header) + cr_only_note(file, header);
    throw stop;
  }
  cr_note = cr_only_note(file, header);

  // Where the gene, its weight and the seed column are in a line, and how lines split.
  std::size_t gene = 0, weight_at = npos, rule_at = npos;
  bool tavenor_split = true;
  bool first_is_data = false;
  std::size_t shift = 0;  // R's header one field short: every named column moves one right
  std::vector<std::string> names;
  Table_fields table(Table_fields::separator_of(line));
  std::vector<std::string_view> fields;
  std::size_t columns = 0;

  switch (options.gene_list_format) {
    case Gene_list_format::tavenor: {
      columns = count_fields(line, '\t');
      if (columns != 1 && columns != 2) {
        Run_exit stop = header_refused(line, columns);
        if (!in.bad())
          stop.notes = header_notes(file, header,
                                  "the gene list file needs a header line of 1 or 2 tab-separated fields (the gene, "
                                  "then an optional weight), then one gene a line",
                                  gene_list_hint(header));
        throw stop;
      }
      if (columns == 2) weight_at = 1;
      // A header whose weight is a number, or whose one name is an ID like the rest, was
      // probably the first gene.
      split_fields(line, '\t', fields);
      const bool number_weight = columns == 2 && number_prefix_length(fields[1]) == fields[1].size();
      const Id_kind kind = identifier_kind(fields[0]);
      const std::string separator = separator_seen(header);
      if (columns == 1 && separator != "no separator") {
        report.notes += note(file + ", line 1 (the header): no tab but " + separator + " (" + shown_bytes(header) +
                             "): each whole line is read as one gene name");
        const std::string hint = gene_list_hint(header);
        if (!hint.empty()) report.notes += note(hint);
      } else if (number_weight || (kind != Id_kind::symbol && kind != Id_kind::other))
        report.notes += note(file + ", line 1, read as the header, looks like data: " + shown_bytes(header) +
                             "; if the file has no header line, give --gene_list_format headerless");
      break;
    }
    case Gene_list_format::headerless: {
      tavenor_split = table.separator() == '\t';
      if (tavenor_split) {
        columns = count_fields(line, '\t');
      } else {
        table.split(line, fields);
        columns = fields.size();
      }
      if (columns != 1 && columns != 2) {
        Run_exit stop = header_refused(line, columns);
        stop.notes = header_notes(file, header,
                                  "--gene_list_format headerless needs 1 or 2 fields a line (the gene, then an "
                                  "optional weight), separated by tabs, commas, semicolons or blanks",
                                  {});
        throw stop;
      }
      if (columns == 2) weight_at = 1;
      first_is_data = true;
      break;
    }
    case Gene_list_format::table: {
      tavenor_split = false;
      table.split(line, fields);
      names.assign(fields.begin(), fields.end());
      break;
    }
  }

  const bool weighted_by_columns = options.gene_list_format == Gene_list_format::table;
  const Seed_rule& rule = options.seeds_where;
  std::size_t needed = 1;
  bool resolved = !weighted_by_columns;
  // The table's columns are found once the first data line says whether the header is short.
  auto resolve = [&](std::size_t data_fields) {
    shift = data_fields == names.size() + 1 ? 1 : 0;
    auto find = [&](const std::string& name, const char* option) {
      if (name.empty() && (shift == 1 || (!names.empty() && names[0].empty()))) return std::size_t{0};
      std::size_t at = column_of(names, name);
      if (at == npos) {
        Run_exit stop = fail_stderr("Cannot find the column " + name + " given with " + option + " in the gene list file!\n");
        stop.notes = note(file + ", line 1 (the header): its columns are " + names_text(names) +
                          (shift ? " (one fewer than the data lines: the first column holds row names, named by an "
                                   "empty name)"
                                 : ""));
        throw stop;
      }
      return at + shift;
    };
    const std::vector<std::string>& chosen = options.gene_list_columns;
    gene = chosen.empty() ? 0 : find(chosen[0], "--gene_list_columns");
    if (chosen.size() > 1) weight_at = find(chosen[1], "--gene_list_columns");
    if (!rule.column.empty()) rule_at = find(rule.column, "--seeds_where");
    resolved = true;
  };
  auto needed_fields = [&] {
    std::size_t n = gene + 1;
    if (weight_at != npos) n = std::max(n, weight_at + 1);
    if (rule_at != npos) n = std::max(n, rule_at + 1);
    return n;
  };
  if (resolved) needed = needed_fields();
  // The command line only accepts thresholds above 0, so a non-zero one means -w was given.
  bool threshold_applies = weight_at != npos && parameters.weight_threshold != 0;

  Id_map_counts counts;
  std::map<std::string, std::string> renamed;  // the list's names that the map holds, once each
  std::size_t conflicts = 0, not_numbers = 0, lines = 0;
  std::string conflict_example, not_number_example;
  std::size_t not_number_line = 0;
  double lowest = 0, highest = 0;
  // A table separated by semicolons comes from a spreadsheet whose decimal mark is a comma.
  const bool european = !tavenor_split && table.separator() == ';';
  std::string decimal;
  std::deque<std::string> decimal_fields;
  auto take = [&](std::string_view text, std::size_t number) {
    if (number % stop_poll_lines == 0) poll_stop("reading the gene list");
    decimal_fields.clear();
    if (tavenor_split)
      split_fields(text, '\t', fields);
    else
      table.split(text, fields);
    if (!resolved) {
      if (fields.empty()) return;
      resolve(fields.size());
      needed = needed_fields();
      threshold_applies = weight_at != npos && parameters.weight_threshold != 0;
    }
    // A line without the fields its layout uses (a blank line, a weight missing) names no
    // gene with a weight: skip it rather than read a field that is not there.
    if (fields.size() < needed) return;
    if (!tavenor_split && missing_value(fields[gene])) return;
    std::string name(fields[gene]);
    if (map) {
      if (const std::string* to = map->find(name)) {
        renamed.emplace(name, *to);
        name = *to;
      }
    }
    double weight = 1.0;
    bool negative_weight = false;
    bool seed = true;
    if (european) {
      for (const std::size_t at : {weight_at, rule_at})
        if (at != npos && fields[at].find(',') != npos) {
          decimal = std::string(fields[at]);
          std::replace(decimal.begin(), decimal.end(), ',', '.');
          fields[at] = decimal_fields.emplace_back(decimal);
        }
    }
    if (weight_at != npos) {
      const Parsed_double parsed = parse_double(fields[weight_at]);
      if (!parsed.ok && parsed.value == 0 && !(weighted_by_columns && missing_value(fields[weight_at])) &&
          not_numbers++ == 0) {
        not_number_line = number;
        not_number_example = fields[weight_at];
      }
      // A field of white space only holds no number; the stream leaves 0 there.
      weight = std::fabs(parsed.value);
      negative_weight = parsed.value < 0;
      // NA in a table's weight column: listed, but no seed.
      if (weighted_by_columns && !parsed.ok) seed = false;
      if (threshold_applies && !(weight >= parameters.weight_threshold)) seed = false;
      if (lines == 0 || weight < lowest) lowest = weight;
      if (lines == 0 || weight > highest) highest = weight;
    }
    if (rule_at != npos) {
      const Parsed_double value = parse_double(fields[rule_at]);
      if (!value.ok || !rule.holds(value.value)) seed = false;
    }
    ++lines;
    const auto [at, added] = fold_change.emplace(name, weight);  // the first line naming a gene keeps its weight
    if (added && negative_weight) negative.insert(name);
    if (!added && at->second != weight && conflicts++ == 0)
      conflict_example = name + " (" + number_text(at->second) + " kept, " + number_text(weight) + " on line " +
                         std::to_string(number) + ")";
    // The threshold looks at this line's weight, so any passing line makes the gene a seed.
    if (seed) seeds.insert(name);
  };
  if (first_is_data) take(header, 1);
  while (reader.next(line)) take(line, reader.line_number());
  // A read error after the header would silently cut the list short: stop instead.
  if (in.bad()) throw cannot_read(Input_file::gene_list);
  weighted = weight_at != npos;

  if (map) {
    std::set<std::string> targets;
    for (const auto& [from, to] : renamed) targets.insert(to);
    counts.mapped = renamed.size();
    counts.left = fold_change.size() >= targets.size() ? fold_change.size() - targets.size() : 0;
    // Names that became a name another listed name also became (or kept).
    std::size_t distinct_before = renamed.size() + counts.left;
    counts.merged = distinct_before > fold_change.size() ? distinct_before - fold_change.size() : 0;
    report.console += id_map_line(file, counts);
  }
  if (options.gene_list_format == Gene_list_format::headerless && not_numbers > 0 && not_number_line == 1)
    report.notes += note(file + ", line 1, read as a gene, looks like a header: " + shown_bytes(header) +
                         "; if it is the header, leave out --gene_list_format headerless");
  if (not_numbers > 0)
    report.notes += note(file + ": " + std::to_string(not_numbers) + " of the weights are not numbers (line " +
                         std::to_string(not_number_line) + ": " + shown_bytes(not_number_example) + "), read as 0");
  if (conflicts > 0)
    report.notes += note(file + ": " + std::to_string(conflicts) +
                         (conflicts == 1 ? " gene is" : " genes are") + " listed again with another weight, e.g. " +
                         conflict_example + "; the first line naming a gene fixes its weight");

  if (seeds.empty()) {
    Run_exit stop = fail_stderr(no_listed_seed_message, true);
    std::string why = file + ": " + std::to_string(fold_change.size()) + " genes listed";
    if (weight_at != npos && lines > 0) why += ", weights from " + number_text(lowest) + " to " + number_text(highest);
    if (threshold_applies) why += ", and -w " + number_text(parameters.weight_threshold) + " keeps none as a seed";
    if (rule_at != npos) why += ", and --seeds_where " + rule.column + " keeps none as a seed";
    stop.notes = note(why);
    if (threshold_applies) stop.notes += note("give a smaller -w, or none to make every listed gene a seed");
    throw stop;
  }
}

std::string seeds_listed_line(std::size_t seeds) {
  return "There are " + std::to_string(seeds) + " seed genes in the initial seed gene list!\n";
}

std::string seeds_kept_line(std::size_t seeds) {
  return "Filtered with the gene network, there are " + std::to_string(seeds) + " seed genes!\n";
}

void Gene_list::gene_overlap(PPI& network, const std::string& path) {
  const std::vector<std::string>& genes = network.genes;  // the network's genes, in gene order
  auto in_network = [&](const std::string& gene) { return network.index_of(gene) >= 0; };

  // Not being able to create this file is not worth stopping the run for: it only lists. A
  // file that was created but cannot be written whole is another matter: it would pass for
  // the complete list.
  Output_file missing(path);

  std::cout << seeds_listed_line(seeds.size());
  for (auto seed = seeds.begin(); seed != seeds.end();) {
    if (in_network(*seed)) {
      ++seed;
      continue;
    }
    // Flushed line by line, so the file is complete even when the run stops just below.
    if (missing.is_open()) {
      missing.write(*seed);
      missing.write("\n");
      missing.flush();
    }
    fold_change.erase(*seed);
    seed = seeds.erase(seed);
  }
  if (missing.is_open() && !missing.close())
    throw fail_stderr("Cannot write the whole list of seed genes not in the network to " + path + "!\n");
  std::cout << seeds_kept_line(seeds.size());
  if (seeds.empty()) {
    throw fail_stderr(no_seed_message, true);
  }

  // Exactly the network genes, in gene order: a listed gene keeps its weight, an unlisted
  // one gets 0, and listed genes outside the network drop out.
  std::map<std::string, double> restricted;
  auto listed = fold_change.begin();
  for (const std::string& gene : genes) {
    while (listed != fold_change.end() && listed->first < gene) ++listed;
    const bool found = listed != fold_change.end() && listed->first == gene;
    restricted.emplace_hint(restricted.end(), gene, found ? listed->second : 0.0);
  }
  fold_change.swap(restricted);
}
