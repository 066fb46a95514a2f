#pragma once
// The settings of one run. Filled by parameter_manipulate(), read-only afterwards.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_options.h"
#include "core/kernel_description.h"

namespace defaults {
inline constexpr double restart_prob = 0.5;
inline constexpr double diffusion_beta = 0.01;
inline constexpr double weight_threshold = 0;
inline constexpr double neighborhood = 0.1;
inline constexpr double size = 0;
inline constexpr int search_level = 1;
// No significance step unless asked for: it repeats the importance and the clustering per
// permutation.
inline constexpr std::uint64_t permutations = 0;
// A fixed seed, so that a rerun gives the same permutation p-values.
inline constexpr std::uint64_t random_seed = 1;
// Gene sets of fewer network genes say little about a module; larger ones are too broad to
// say what it does. The bounds enrichment tools commonly use.
inline constexpr std::uint64_t gene_set_min_size = 5;
inline constexpr std::uint64_t gene_set_max_size = 500;
}  // namespace defaults

// The kernel file's format (--kernel_file_format): six-digit text, or a NumPy .npy of the
// values that text reads back as.
enum class Kernel_file_format { text, npy };

// The format named (text or npy), or false with format left as it was; the message for
// another name, with its line end.
bool kernel_file_format_named(std::string_view name, Kernel_file_format& format);
std::string invalid_kernel_file_format_message(std::string_view name);

// Where the -C step clusters: its neighborhood and its stop size. Parameter::clustering() gives
// them as the command line does; with -n auto the scan's permutations choose them
// (statistics/auto_neighborhood.h), and the choice is handed to the steps after it as a value
// of its own: Parameter stays as parsed.
struct Clustering_point {
  double neighborhood = defaults::neighborhood;
  double size = defaults::size;
};

// Parameter: every option of one run, with its default.
class Parameter {
 public:
  double restart_prob = defaults::restart_prob;
  double diffusion_beta = defaults::diffusion_beta;
  double weight_threshold = defaults::weight_threshold;
  double neighborhood = defaults::neighborhood;
  bool neighborhood_given = false;
  // -n auto: the scan's permutations choose the neighborhood (and with --sizes the size) the
  // clustering takes; neighborhood and size keep what the command line gave.
  bool neighborhood_auto = false;
  double size = defaults::size;
  bool size_given = false;  // -s on the command line
  // --sizes (with -n auto): the stop sizes the permutations choose from with the neighborhood,
  // ascending. Empty without the option.
  std::vector<double> sizes;
  int search_level = defaults::search_level;
  std::uint64_t permutations = defaults::permutations;  // of the module significance (-C)
  std::uint64_t random_seed = defaults::random_seed;
  std::string gene_sets_file;  // --gene_sets: enrichment of the modules (-C) against these sets
  bool gene_sets_given = false;
  std::uint64_t gene_set_min_size = defaults::gene_set_min_size;
  std::uint64_t gene_set_max_size = defaults::gene_set_max_size;
  std::string gene_list_file;
  std::string network_file;
  bool gene_list_given = false;
  bool network_given = false;
  std::string gene_importance_file;
  std::string diffusion_kernel_file;
  bool gene_importance_input = false;
  bool diffusion_kernel_input = false;
  bool diffusion_kernel_calc = false;
  bool gene_importance_calc = false;
  bool parameter_greedy_search = false;
  bool clustering_calc = false;
  bool output_middle_results = true;
  Kernel_file_format kernel_file_format = Kernel_file_format::text;  // of the file -D writes
  bool no_kernel_file = false;  // --no_kernel_file: -D writes no kernel file
  bool run_record = false;      // --run_record: JOB_run.json, written last (results/run_record.h)
  bool gene_table = false;      // --gene_table: with -C, one row per clustered gene (results/gene_table.h)
  std::string job;
  std::string outdir;  // --outdir: the folder of every file the run writes; empty: the working one
  Input_options input;  // how the network and the gene list are read (their formats)
  std::string option_notes;  // "note: " lines about the command line, said before the run

  // Sets the defaults; the job name comes from the local time (see default_job_name).
  Parameter();

  // Where the -C step clusters as the command line says: -n's value (without -n the fixed
  // default neighborhood, whatever the field holds) and -s. The one reading of both fields for
  // the clustering, its files and its permutations.
  Clustering_point clustering() const {
    return {neighborhood_given ? neighborhood : defaults::neighborhood, size};
  }

  // The kernel the command line describes: the diffusion kernel with -d's beta.
  Kernel_description kernel() const { return {Kernel_kind::diffusion, diffusion_beta}; }
};

// asctime() of the local time with every newline and then every blank replaced by "_",
// e.g. "Sat_Dec__6_02:32:05_2025_".
std::string default_job_name();

// The same formatting for a given broken-down time (what default_job_name applies to the
// local time); empty when asctime cannot format it.
std::string job_name_from_time(const std::tm& local);

// replace_all: replaces occurrences of pattern until none is left, restarting from the
// beginning each time, so text formed by a replacement is replaced too ("aab", "ab" -> "b"
// gives "b"). An empty pattern changes nothing; a replacement containing the pattern (which
// would never end) is applied in a single left-to-right pass instead.
void replace_all(std::string& text, const std::string& pattern, const std::string& replacement);
