#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "input/gene_list.h"
#include "text/line_reader.h"
#include "text/fields.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "text/number.h"

namespace {
constexpr std::string_view importance_header = "Gene\tdensity_score\n";
}  // namespace

void Gene_list::print_density(Parameter& parameters) {
  const std::string path = parameters.job + "_gene_importance_" + number_text(parameters.restart_prob) + ".txt";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;  // not reported: the scores are still in memory for the later steps

  std::string text(importance_header);
  text.reserve(text.size() + fold_change.size() * 32);
  char number[max_double_text];
  for (const auto& [gene, score] : fold_change) {
    text += gene;
    text += '\t';
    text.append(number, format_double(number, score));
    text += '\n';
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::cout.flush();
    std::cerr << "Cannot write the whole gene importance file " << path << "!\n" << std::flush;
  }
}

void Gene_list::read_density(Parameter& parameters) {
  std::ifstream in(parameters.gene_importance_file, std::ios::binary);
  if (!in) throw fail_stderr("Cannot open the gene importance file!\n");

  Line_reader reader(in);
  std::string_view line;
  std::vector<std::string_view> fields;
  std::string gene;
  if (reader.next(line)) {  // the header, whatever it holds
    while (reader.next(line)) {
      split_fields(line, '\t', fields);
      if (fields.size() < 2) continue;  // no gene and score on this line
      gene.assign(fields[0]);
      // Only network genes: a gene's position in the map is its row of the kernel.
      const auto entry = fold_change.find(gene);
      if (entry == fold_change.end()) continue;
      entry->second = parse_double(fields[1]).value;
    }
  }
  // A directory, or a disk failing half-way, opens but cannot be read: that is no score file.
  if (in.bad()) throw fail_stderr("Cannot open the gene importance file!\n");
}
