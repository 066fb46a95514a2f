/*
 * Runs the importance walk, the clustering, the permutation tests and the enrichment on data in
 * memory, and writes result files from a text or a kernel. Weights and scores travel as vectors in
 * gene order and are keyed by name where the walk and the clustering take a map. Both significance
 * functions go through importance_scores and cluster_modules, so their tests rest on the same
 * scores and pruned modules that a caller gets from those two. The two file writers hold the job's
 * lock until they return.
 */
#include "run/package_steps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "core/run_error.h"
#include "input/gene_list.h"
#include "propagation/importance.h"
#include "clustering/clustering_threshold.h"
#include "clustering/scan_run.h"
#include "results/gene_set_file.h"
#include "results/module_files.h"
#include "results/output_files.h"
#include "files/job_lock.h"
#include "files/kernel_text.h"
#include "files/output_file.h"
#include "propagation/kernel_file.h"

std::map<std::string, double> values_by_gene(const PPI& network, const std::vector<double>& values) {
  std::map<std::string, double> keyed;
  // The hint at the end makes each insertion constant time when the genes come in ascending order;
  // in another order the map is still right, only slower to build.
  for (std::size_t i = 0; i < network.size(); ++i) keyed.emplace_hint(keyed.end(), network.genes[i], values[i]);
  return keyed;
}

Parameter step_parameters(double size, double neighborhood, double restart, double beta) {
  Parameter parameters;
  parameters.size = size;
  parameters.neighborhood = neighborhood;
  // Marked as given even where the caller passes the default, as automatic_significance_texts and
  // write_kernel_files do.
  parameters.neighborhood_given = true;
  parameters.restart_prob = restart;
  parameters.diffusion_beta = beta;
  return parameters;
}

std::vector<double> importance_scores(const PPI& network, const std::vector<double>& weights, double restart) {
  const Walk_result walk = solve_random_walk(network, values_by_gene(network, weights), restart);
  if (walk.status != Walk_result::solved) throw fail_stderr(improper_walk_message);
  double sum = 0;
  for (double score : walk.scores) {
    if (!std::isfinite(score)) throw fail_stderr(improper_walk_message);
    sum += score;
  }
  // Finite scores can still add up to infinity: two of 1e308 exceed the largest double, about
  // 1.8e308. The sum serves only this check.
  if (!std::isfinite(sum)) throw fail_stderr(improper_walk_message);
  return walk.scores;
}

std::shared_ptr<Diff_modules> cluster_modules(const PPI& network, const Kernel_view& kernel,
                                              const std::vector<double>& scores, double neighborhood, double size) {
  auto modules = std::make_shared<Diff_modules>();
  modules->cluster(kernel, values_by_gene(network, scores), network, neighborhood, size);
  // Both tables are passed, module to genes and gene to module, so that a dropped module can leave
  // the two together.
  prune_single_gene_modules(modules->module_genes, modules->gene_module);
  return modules;
}

std::string seed_count_text(std::size_t listed, std::size_t in_network) {
  return seeds_listed_line(listed) + seeds_kept_line(in_network);
}

Significance_texts significance_texts(const PPI& network, const Kernel_view& kernel,
                                      const std::vector<double>& initial_weights, const std::set<std::string>& seeds,
                                      double neighborhood, double size, std::uint64_t permutations,
                                      std::uint64_t random_seed, double restart, int level) {
  Parameter parameters = step_parameters(size, neighborhood, restart, 0);
  parameters.permutations = permutations;
  parameters.random_seed = random_seed;
  // Stays empty at level 0, which is how the test is told that there is no scan.
  std::vector<double> neighborhoods;
  if (level > 0) neighborhoods = scan_neighborhoods(scan_level(level));
  // The clustering works on the walk's scores, while the test takes the initial weights as well,
  // because those are what its permutations shuffle.
  const std::vector<double> scores = importance_scores(network, initial_weights, restart);
  const auto modules = cluster_modules(network, kernel, scores, neighborhood, size);
  return module_significance_texts(kernel, network, seeds, *modules, initial_weights, scores, neighborhoods,
                                   parameters);
}

Automatic_significance automatic_significance_texts(const PPI& network, const Kernel_view& kernel,
                                                    const std::vector<double>& initial_weights,
                                                    const std::set<std::string>& seeds, double size,
                                                    const std::vector<double>& sizes, std::uint64_t permutations,
                                                    std::uint64_t random_seed, double restart, int level) {
  // The default neighborhood only fills the field: the clustering below takes the one the scan
  // chooses.
  Parameter parameters = step_parameters(size, defaults::neighborhood, restart, 0);
  parameters.neighborhood_auto = true;
  parameters.search_level = level;
  parameters.sizes = sizes;
  parameters.permutations = permutations;
  parameters.random_seed = random_seed;
  const std::vector<double> scores = importance_scores(network, initial_weights, restart);
  Automatic_significance made;
  // The choice has to come before the clustering, which runs at the chosen size too, since that
  // may be one of sizes and not the size passed in.
  made.choice = held_scan_choice(kernel, network, seeds, initial_weights, scores, parameters);
  const auto modules = cluster_modules(network, kernel, scores, made.choice.neighborhood, made.choice.size);
  made.texts = chosen_significance_texts(made.choice, *modules, network, seeds, parameters);
  return made;
}

Module_enrichment module_gene_set_enrichment(const PPI& network, const std::map<int, std::set<std::string>>& members,
                                             const Gene_set_file& sets, std::uint64_t min_size,
                                             std::uint64_t max_size, double max_q) {
  Module_enrichment made;
  // The tests are kept up to the looser of the two cuts, so that one computation serves both
  // outputs. Were the cutoff 0.05, a max_q of 0.2 would keep hits up to 0.2 here, with the file
  // cut back to 0.05; a max_q of 0.01 would keep hits up to 0.05 here, with the result cut back to
  // 0.01.
  made.result = gene_set_enrichment(module_members(members), sets.sets, network.genes, min_size, max_size,
                                    std::max(max_q, gene_set_q_cutoff));
  // The file's cut is made on a copy taken before the result is narrowed to max_q; taken
  // afterwards, it would lose hits from the file whenever max_q is the stricter cut.
  Gene_set_enrichment in_file = made.result;
  std::erase_if(in_file.hits, [](const Gene_set_hit& hit) { return hit.q > gene_set_q_cutoff; });
  made.file_text = gene_set_enrichment_text(in_file, sets.sets);
  std::erase_if(made.result.hits, [max_q](const Gene_set_hit& hit) { return hit.q > max_q; });
  return made;
}

std::string write_result_text(const std::string& key, const std::string& prefix, const std::string& text,
                              const Parameter& parameters) {
  // open is the whole message for a file that cannot be opened, or null where it is put together
  // from what; what also names the file when writing fails.
  struct Words {
    const char* key;
    const char* open;
    const char* what;
  };
  static const Words words[] = {
      {"seed_genes", nullptr, "list of seed genes not in the network"},
      {"gene_importance", "Cannot open the file to output the gene importance scores!\n", "gene importance scores"},
      {"neighborhood", "Cannot open the file to output the neighborhood scan!\n", "neighborhood scan"},
      {"significance", "Cannot open the file to output the module significance!\n", "module significance file"},
      {"significance_scan", "Cannot open the file to output the neighborhood significance!\n",
       "neighborhood significance file"},
      {"gene_sets", "Cannot open the file to output the gene-set enrichment!\n", "gene-set enrichment file"},
  };
  const Words* chosen = nullptr;
  for (const Words& entry : words)
    if (key == entry.key) chosen = &entry;
  const Output_file_entry* table = nullptr;
  for (const Output_file_entry& entry : output_files())
    if (key == entry.name) table = &entry;
  // A key must be in both tables: one has the words, the other the key that names the file. The
  // check comes before the lock, so an unknown key touches no file.
  if (!chosen || !table) throw std::invalid_argument("no result file written from text under the key '" + key + "'");
  const std::string path = output_file_name(table->key, prefix, parameters);
  // Every file of a job is written under the program's lock of the job, as the module files.
  const Job_lock lock = lock_job(prefix);
  Output_file file(path);
  if (!file.is_open()) {
    // The program goes on without its seed file; asked for here, its absence is an error.
    if (!chosen->open) throw fail_stderr("Cannot open the file to output the " + std::string(chosen->what) + "!\n");
    throw fail_stderr(chosen->open);
  }
  file.write(text);
  // Buffered data may fail to reach the disk only at closing, on a full disk for example, so the
  // path is returned only after close has succeeded.
  if (!file.close()) throw fail_stderr("Cannot write the whole " + std::string(chosen->what) + " to " + path + "!\n");
  return path;
}

// Works in place, each value on its own, so the result does not depend on the number of threads.
// No exception may leave the loop body: one that escapes an OpenMP region ends the program.
void round_as_kernel_file(Kernel_matrix& kernel) {
  double* values = kernel.data();
  const auto count = static_cast<std::ptrdiff_t>(kernel.size());
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t i = 0; i < count; ++i) values[i] = kernel_value_through_text(values[i]);
}

std::string seeds_not_in_network_text(const PPI& network, const std::set<std::string>& seeds) {
  std::string text;
  // The set is walked in ascending order, so the lines come out sorted. A negative index means
  // that the network lacks the gene; when it has them all, the text is empty.
  for (const std::string& seed : seeds)
    if (network.index_of(seed) < 0) {
      text += seed;
      text += '\n';
    }
  return text;
}

std::vector<std::string> write_kernel_files(const std::string& prefix, const Kernel_view& kernel, const PPI& network,
                                            double beta, const std::string& format) {
  Parameter parameters = step_parameters(0, defaults::neighborhood, defaults::restart_prob, beta);
  // This also stores the format in parameters, which kernel_file_key and the npy test read below,
  // so it has to come first.
  if (!kernel_file_format_named(format, parameters.kernel_file_format))
    throw fail_stderr(invalid_kernel_file_format_message(format));
  const std::string path = output_file_name(kernel_file_key(parameters), prefix, parameters);
  const std::string genes = output_file_name(Output_key::diffusion_kernel_genes, prefix, parameters);
  const bool npy = parameters.kernel_file_format == Kernel_file_format::npy;
  // Taken once, before the first write, so that an npy kernel and its genes file are written under
  // the same lock.
  const Job_lock lock = lock_job(prefix);
  const Write_status status = write_kernel_file(path, kernel, kernel_file_block_bytes, parameters.kernel_file_format);
  if (status != Write_status::written) throw fail_stderr(kernel_file_message(status, path));
  // The genes file follows only a kernel file written whole, since a failure there has already
  // thrown. The text format skips this step and returns a single path.
  if (npy && write_kernel_genes(genes, network) != Write_status::written)
    throw fail_stderr(kernel_genes_file_message(genes));
  if (npy) return {path, genes};
  return {path};
}
