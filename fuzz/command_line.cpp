// Fuzzes the command line: the input split at NUL or newline bytes is the argument list.
// Any argument list either yields a record whose every value lies in its valid range and
// names both input files and a source for the kernel and the scores, or ends with Run_exit.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run/command_line.h"
#include "core/parameter.h"
#include "core/run_error.h"

namespace {

void check(const Parameter& p) {
  using fuzz_support::broken;
  if (!(p.restart_prob > 0 && p.restart_prob <= 1)) broken("restart_prob out of range");
  if (!(p.diffusion_beta > 0) || !std::isfinite(p.diffusion_beta)) broken("diffusion_beta out of range");
  if (!(p.weight_threshold >= 0) || !std::isfinite(p.weight_threshold)) broken("weight_threshold out of range");
  if (!(p.neighborhood > 0 && p.neighborhood < 1)) broken("neighborhood out of range");
  if (!(p.size >= 0) || !std::isfinite(p.size)) broken("size out of range");
  if (p.search_level < 1 || p.search_level > 4) broken("search_level out of range");
  if (!p.network_given || !p.gene_list_given) broken("an input file is missing");
  if (!(p.diffusion_kernel_calc || p.diffusion_kernel_input)) broken("no kernel source");
  if (!(p.gene_importance_calc || p.gene_importance_input)) broken("no importance source");
  if (p.diffusion_kernel_calc && p.diffusion_kernel_input) broken("kernel both read and computed");
  if (p.gene_importance_calc && p.gene_importance_input) broken("scores both read and computed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"tavenor"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' || c == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);  // a final separator adds no empty argument
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  try {
    Parameter parameters = parameter_manipulate(static_cast<int>(words.size()), argv.data());
    check(parameters);
  } catch (const Run_exit&) {
  }
  return 0;
}
