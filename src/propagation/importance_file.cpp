#include "propagation/importance_file.h"

#include <iostream>
#include <string_view>
#include <vector>

#include "core/parameter.h"
#include "core/run_error.h"
#include "input/gene_list.h"
#include "input/input_file.h"
#include "files/fields.h"
#include "files/line_reader.h"
#include "files/number.h"
#include "files/output_file.h"

std::string importance_text(const std::map<std::string, double>& fold_change) {
  std::string text = "Gene\tdensity_score\n";
  text.reserve(text.size() + fold_change.size() * 32);
  char number[max_double_text];
  for (const auto& [gene, score] : fold_change) {
    text += gene;
    text += '\t';
    text.append(number, format_double(number, score));
    text += '\n';
  }
  return text;
}

bool read_importance(std::istream& in, std::map<std::string, double>& fold_change) {
  if (!in) return false;
  Line_reader reader(in);
  std::string_view line;
  std::vector<std::string_view> fields;
  std::string gene;
  if (reader.next(line)) {  // the header, whatever it holds
    while (reader.next(line)) {
      split_fields(line, '\t', fields, 2);
      if (fields.size() < 2) continue;  // no gene and score on this line
      gene.assign(fields[0]);
      const auto entry = fold_change.find(gene);
      if (entry == fold_change.end()) continue;
      entry->second = parse_double(fields[1]).value;
    }
  }
  return !in.bad();
}

void Gene_list::print_density(const std::string& path) {
  // A file that cannot be created is not reported: the scores are still in memory for the
  // later steps. One that cannot be written whole is gone, and the run stops rather than end
  // as a success without it.
  if (write_whole_file(path, importance_text(fold_change)) == Write_status::write_failed)
    throw fail_stderr("Cannot write the whole gene importance scores to " + path + "!\n");
}

void Gene_list::read_density(const Parameter& parameters) {
  const auto in = open_input(parameters.gene_importance_file, Input_file::gene_importance);
  if (!read_importance(*in, fold_change)) throw cannot_read(Input_file::gene_importance);
}
