// The usage text. Columns are fixed: the option column and the type column are each padded
// to 55 characters, so every description starts at character 111.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "core/parameter.h"
#include "files/number.h"

namespace {

constexpr std::string_view product_name = "Tavenor";
// version_text is built from this, and so are the first usage line and the run record's version.
// The descriptions of --diffusion_kernel and --gene_importance spell out "Tavenor 2.0" themselves
// and do not follow a change here.
constexpr std::string_view product_version = "2.0.0";
constexpr std::size_t column_width = 55;

std::string padded(std::string_view text) {
  std::string column(text);
  // The test guards the subtraction, which is unsigned and would wrap to a huge count for a longer
  // text; such a text is returned as it is. "-h, --help" has 10 characters and gets 45 spaces.
  if (column.size() < column_width) column.append(column_width - column.size(), ' ');
  return column;
}

// An empty type still fills its column with spaces, which keeps the descriptions of options
// without a value in line. Widths are counted in bytes, so text outside ASCII would shift the
// columns.
std::string option_line(std::string_view option, std::string_view type,
                        std::string_view description) {
  return padded(option) + padded(type) + std::string(description);
}

// One entry per line, without the line end.
std::vector<std::string> help_lines() {
  // The defaults are formatted from the constants themselves, so a change to one of them reaches
  // the usage text without an edit here.
  const std::string restart = number_text(defaults::restart_prob);
  const std::string beta = number_text(defaults::diffusion_beta);
  const std::string neighborhood = number_text(defaults::neighborhood);
  return {
      version_text(),
      "",
      "Usage:",
      option_line("-h, --help", "", "print this help info"),
      "",
      "<steps choice>",
      option_line("-D, --diffusion_kernel_calc", "",
                  "calculate the diffusion kernel of the network"),
      option_line("-G, --gene_importance_calc", "", "calculate genes importance"),
      option_line("-P, --parameter_greedy_search", "[int]",
                  "suggests inputs for clustering in three levels namely 1, 2, 3 and 4"),
      option_line("-C, --clustering_calc", "", "cluster genes and output modules"),
      "",
      "<adjustable parameters>",
      option_line("-r, --restart_prob", "[double]",
                  "set restart probability for random walk,from 0 to 1,default " + restart),
      option_line("-d, --diffusion_beta", "[double]",
                  "diffusion kernel parameter, default is " + beta),
      option_line("-n, --neighborhood", "[double]",
                  "set neighborhood when -C is on, default is " + neighborhood),
      "<threshold setting>",
      option_line("-w, --weight_threshold", "[double]",
                  "set a threshold to determine seed genes when given initial gene weights"),
      option_line("-s, --size", "[int]",
                  "clustering stops by controlling  the size of  largest module, when -C is on"),
      "",
      "<basic Input/Output>",
      option_line("-j, --job", "[string]", "job name"),
      option_line("--diffusion_kernel", "[string]",
                  "diffusion kernel file, one of Tavenor 2.0's middle results, input when -P or "
                  "-C is on"),
      option_line("--gene_importance", "[string]",
                  "gene importance score file, one of Tavenor 2.0 middle results, input along "
                  "with --diffusion_kernel"),
      option_line("--gene_list", "[string]", "input the candidate gene list file"),
      option_line("--network", "[string]", "input the gene network file"),
      "",
  };
}

}  // namespace

std::string version_text() { return std::string(product_name) + " " + std::string(product_version); }

// Built from the same list as help, so the two give the same bytes. The last entry is empty, so
// the text ends with a blank line.
std::string help_text() {
  std::string text;
  for (const std::string& line : help_lines()) text += line + "\n";
  return text;
}

// report_exit calls this last, after the message and the notes.
void help() {
  // A flush per line, so the text interleaves correctly with anything written by printf or
  // to standard error in between.
  for (const std::string& line : help_lines()) std::cout << line << '\n' << std::flush;
}
