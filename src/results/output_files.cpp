#include "results/output_files.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "clustering/clustering_threshold.h"
#include "core/parameter.h"
#include "files/number.h"
#include "files/output_file.h"

namespace {

bool always(const Parameter&) { return true; }
bool importance_step(const Parameter& p) { return p.gene_importance_calc && p.output_middle_results; }
bool kernel_step(const Parameter& p) {
  return p.diffusion_kernel_calc && p.output_middle_results && !p.no_kernel_file;
}
bool text_kernel_step(const Parameter& p) { return kernel_step(p) && p.kernel_file_format == Kernel_file_format::text; }
bool npy_kernel_step(const Parameter& p) { return kernel_step(p) && p.kernel_file_format == Kernel_file_format::npy; }
bool scan_step(const Parameter& p) { return p.parameter_greedy_search; }
bool clustering_step(const Parameter& p) { return p.clustering_calc; }
bool significance_step(const Parameter& p) { return p.clustering_calc && p.permutations > 0; }
bool gene_set_step(const Parameter& p) { return p.clustering_calc && p.gene_sets_given; }
bool scan_significance_step(const Parameter& p) { return significance_step(p) && p.parameter_greedy_search; }

using enum Column_kind;

constexpr Output_column gene_column[] = {{"Gene", text}};
constexpr Output_column importance_columns[] = {{"Gene", text}, {"density_score", real}};
constexpr Output_column neighborhood_columns[] = {
    {"similarity threshold", real},    {"clustered genes", whole},          {"clustered seed gene numbers", whole},
    {"largest module size", whole},    {"seed genes in largest", whole},    {"second largest module size", whole},
    {"seed gene in 2nd largest", whole}};
constexpr Output_column module_edge_columns[] = {{"GeneA", text}, {"GeneB", text}, {"Module_num", whole}};
// The module list's lines carry their own labels; these are the columns of the table it reads into.
constexpr Output_column module_list_columns[] = {
    {"module", whole}, {"seed_gene_fraction", real}, {"genes", whole}, {"gene_names", module_genes}};
constexpr Output_column membership_columns[] = {{"Gene", text}, {"Module", whole}, {"seed_gene", whole}};
constexpr Output_column significance_columns[] = {
    {"Module", whole},        {"genes", whole},         {"seed_genes", whole},
    {"expected_seed_genes", real}, {"hypergeometric_p", real}, {"q_value", real},
    {"permutation_p", real},  {"scan_adjusted_p", real}, {"permutations", whole}};
constexpr Output_column gene_set_columns[] = {
    {"Module", whole},           {"gene_set", text},         {"description", text},
    {"module_genes_in_universe", whole}, {"set_genes_in_network", whole}, {"overlap", whole},
    {"expected_overlap", real},  {"fold_enrichment", real},  {"hypergeometric_p", real},
    {"q_value", real},           {"overlap_genes", text}};
constexpr Output_column scan_significance_columns[] = {
    {"neighborhood", real}, {"threshold", real},        {"modules", whole},
    {"best_module", whole}, {"genes", whole},           {"seed_genes", whole},
    {"hypergeometric_p", real}, {"scan_adjusted_p", real}, {"permutations", whole}};

constexpr Output_file_entry table[] = {
    {Output_key::seed_genes, "seed_genes", "{job}_seed_genes_not_in_network.txt", "always", always,
     {"a list of seed genes not in the network (JOB_seed_genes_not_in_network.txt)", gene_column, false}},
    {Output_key::gene_importance, "gene_importance", "{job}_gene_importance_{restart}.txt", "-G", importance_step,
     {"a gene importance file (JOB_gene_importance_R.txt)", importance_columns}},
    {Output_key::diffusion_kernel, "diffusion_kernel", "{job}_diffusion_kernel_{beta}.txt", "-D", text_kernel_step,
     {"a diffusion kernel file (JOB_diffusion_kernel_B.txt)", {}, false, true}},
    // The same values as a NumPy .npy (little-endian float64, C order, n x n), and the genes of
    // its rows and columns beside it, one per line in the network's order.
    {Output_key::diffusion_kernel_npy, "diffusion_kernel_npy", "{job}_diffusion_kernel_{beta}.npy",
     "-D with --kernel_file_format npy", npy_kernel_step,
     {"a diffusion kernel .npy file (JOB_diffusion_kernel_B.npy)", {}, false}},
    {Output_key::diffusion_kernel_genes, "diffusion_kernel_genes", "{job}_diffusion_kernel_{beta}.genes.txt",
     "-D with --kernel_file_format npy", npy_kernel_step,
     {"the genes of a diffusion kernel .npy file (JOB_diffusion_kernel_B.genes.txt)", gene_column, false}},
    {Output_key::neighborhood, "neighborhood", "{job}_neighborhood.txt", "-P", scan_step,
     {"a neighborhood file (JOB_neighborhood.txt)", neighborhood_columns, true, true}},
    {Output_key::modules, "modules", "{job}_modules_{size}_{neighborhood}.txt", "-C", clustering_step,
     {"a module edge file (JOB_modules_S_N.txt)", module_edge_columns}},
    {Output_key::clusters, "clusters", "{job}_clusters_{size}_{neighborhood}.txt", "-C", clustering_step,
     {"a module list file (JOB_clusters_S_N.txt)", module_list_columns, false, false, false, nullptr, true}},
    {Output_key::genes, "genes", "{job}_genes_{size}_{neighborhood}.txt", "-C", clustering_step,
     {"a gene membership file (JOB_genes_S_N.txt)", membership_columns}},
    {Output_key::significance, "significance", "{job}_significance_{size}_{neighborhood}.txt", "-C with --permutations",
     significance_step,
     {"a significance file (JOB_significance_S_N.txt)", significance_columns, true, false, false, "scan_adjusted_p"}},
    // One row per (module, set) pair with q at most 0.25, by module, then p. A set's
    // description may be empty, so this file's fields are split at every tab.
    {Output_key::gene_sets, "gene_sets", "{job}_gene_sets_{size}_{neighborhood}.txt", "-C with --gene_sets",
     gene_set_step, {"a gene-set enrichment file (JOB_gene_sets_S_N.txt)", gene_set_columns, true, false, true}},
    // One row per scanned neighborhood, in scan order.
    {Output_key::significance_scan, "significance_scan", "{job}_significance_scan_{size}.txt",
     "-P and -C with --permutations", scan_significance_step,
     {"a neighborhood significance file (JOB_significance_scan_S.txt)", scan_significance_columns}},
};

// output_file_name finds an entry by its key's position.
constexpr bool in_key_order() {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (static_cast<std::size_t>(table[i].key) != i) return false;
  return true;
}
static_assert(in_key_order(), "the output file table must list the keys in the order of Output_key");

std::string field_text(std::string_view field, const std::string& job, const Parameter& parameters,
                       const Clustering_point& at) {
  if (field == "job") return job;
  if (field == "size") return number_text(at.size);
  if (field == "neighborhood") return number_text(at.neighborhood);
  if (field == "restart") return number_text(parameters.restart_prob);
  if (field == "beta") return number_text(parameters.kernel().parameter);
  throw std::logic_error("no value for the file name field {" + std::string(field) + "}");
}

}  // namespace

std::span<const Output_file_entry> output_files() { return table; }

std::string output_file_name(Output_key key, const std::string& job, const Parameter& parameters) {
  return output_file_name(key, job, parameters, parameters.clustering());
}

std::string output_file_name(Output_key key, const std::string& job, const Parameter& parameters,
                             const Clustering_point& point) {
  const std::string_view pattern = table[static_cast<std::size_t>(key)].pattern;
  std::string name;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    name.append(pattern.substr(at, open - at));
    if (open == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', open);
    name += field_text(pattern.substr(open + 1, close - open - 1), job, parameters, point);
    at = close + 1;
  }
  return name;
}

std::vector<std::string> output_file_names(const Parameter& parameters) {
  // -n auto writes at a neighborhood of the scan (and with --sizes a size) not known yet: any.
  std::vector<Clustering_point> at = {parameters.clustering()};
  if (parameters.neighborhood_auto)
    for (double size : parameters.sizes.empty() ? std::vector<double>{parameters.size} : parameters.sizes)
      for (double r : scan_neighborhoods(scan_level(parameters.search_level))) at.push_back({r, size});
  std::vector<std::string> names;
  for (const auto& entry : table)
    if (entry.may_write(parameters))
      for (const Clustering_point& point : at) {
        std::string name = output_file_name(entry.key, parameters.job, parameters, point);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
      }
  return names;
}

Output_key kernel_file_key(const Parameter& parameters) {
  return parameters.kernel_file_format == Kernel_file_format::npy ? Output_key::diffusion_kernel_npy
                                                                  : Output_key::diffusion_kernel;
}

Job_lock claim_output_files(const Parameter& parameters) {
  Job_lock lock = lock_job(parameters.job);
  for (const auto& path : output_file_names(parameters)) remove_stale_temporary(path);
  return lock;
}
