// Reading the candidate gene list and restricting it to the network. The importance steps
// of Gene_list live in src/propagation/.
#include "input/gene_list.h"

#include <algorithm>
#include <cmath>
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

Gene_list::Gene_list(std::istream& in, const Parameter& parameters) {
  if (!in) throw cannot_read(Input_file::gene_list);

  Line_reader reader(in);
  std::string_view line;
  // A file that opened but cannot be read (a directory) gives an empty header, as getline
  // would, and so the header message.
  if (!reader.next(line)) line = {};
  const std::size_t columns = count_fields(line, '\t');
  if (columns != 1 && columns != 2) {
    throw fail_stderr("The header line is " + std::string(line) + "and its size() is " +
                      std::to_string(columns) +
                      " , the input format of the gene list file is incorrect!\n");
  }
  const bool weighted = columns == 2;
  // The command line only accepts thresholds above 0, so a non-zero one means -w was given.
  const bool threshold_applies = weighted && parameters.weight_threshold != 0;

  std::vector<std::string_view> fields;
  while (reader.next(line)) {
    if (reader.line_number() % stop_poll_lines == 0) poll_stop("reading the gene list");
    split_fields(line, '\t', fields);
    // A line without the fields its layout uses (a blank line, a weight missing) names no
    // gene with a weight: skip it rather than read a field that is not there.
    if (fields.size() < columns) continue;
    const std::string name(fields[0]);
    if (!weighted) {
      fold_change.emplace(name, 1.0);
      seeds.insert(name);
      continue;
    }
    // A field of white space only holds no number; the stream leaves 0 there.
    const double weight = std::fabs(parse_double(fields[1]).value);
    fold_change.emplace(name, weight);  // the first line naming a gene keeps its weight
    // The threshold looks at this line's weight, so any passing line makes the gene a seed.
    if (!threshold_applies || weight >= parameters.weight_threshold) seeds.insert(name);
  }
  // A read error after the header would silently cut the list short: stop instead.
  if (in.bad()) throw cannot_read(Input_file::gene_list);

  if (seeds.empty()) {
    throw fail_stderr(no_listed_seed_message, true);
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
