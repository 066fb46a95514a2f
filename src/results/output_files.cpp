/*
 * Keeps one table that says which result files exist, what each is called and which parameters
 * lead to it, and derives every path from that table. A name comes from an entry's pattern filled
 * in with the parameters and a clustering point; the lists of names come from running the entries'
 * predicates over one or more points. At the start of a run those lists drive the claim on the
 * output folder and a snapshot of what already stands under each name. At the end the names for
 * the chosen point are compared with that snapshot, and those left unwritten go into a note. The
 * snapshot therefore has to be taken before the first result is written.
 */
#include "results/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <stdexcept>
#include <string_view>

#include "clustering/clustering_threshold.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "files/number.h"
#include "files/output_file.h"

namespace {

bool always(const Parameter&) { return true; }
// Calculating the scores is not enough: without output_middle_results they stay inside the run and
// no file is expected.
bool importance_step(const Parameter& p) { return p.gene_importance_calc && p.output_middle_results; }
// The condition both kernel formats share. The two predicates below add the format to it, so one
// run expects either the text file or the .npy with its gene list, not both.
bool kernel_step(const Parameter& p) {
  return p.diffusion_kernel_calc && p.output_middle_results && !p.no_kernel_file;
}
bool text_kernel_step(const Parameter& p) { return kernel_step(p) && p.kernel_file_format == Kernel_file_format::text; }
bool npy_kernel_step(const Parameter& p) { return kernel_step(p) && p.kernel_file_format == Kernel_file_format::npy; }
bool scan_step(const Parameter& p) { return p.parameter_greedy_search; }
bool clustering_step(const Parameter& p) { return p.clustering_calc; }
bool significance_step(const Parameter& p) { return p.clustering_calc && p.permutations > 0; }
bool gene_set_step(const Parameter& p) { return p.clustering_calc && p.gene_sets_given; }
// Needs the scan as well as the permutations and the clustering, since its rows are scanned
// neighborhoods.
bool scan_significance_step(const Parameter& p) { return significance_step(p) && p.parameter_greedy_search; }
bool gene_table_step(const Parameter& p) { return p.clustering_calc && p.gene_table; }
bool run_record_step(const Parameter& p) { return p.run_record; }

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
// scan_adjusted_p is listed here although not every run writes it; the significance entry in the
// table names the same column as optional, so the two spellings have to change together.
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
// Values not computed by the run are written NA; a gene's sets may be none, an empty field.
constexpr Output_column gene_table_columns[] = {
    {"gene", text},          {"module", whole},          {"seed", whole},
    {"initial_weight", real}, {"direction", text},       {"importance", real},
    {"module_genes", whole}, {"module_seeds", whole},    {"module_up", whole},
    {"module_down", whole},  {"permutation_p", real},    {"scan_adjusted_p", real},
    {"gene_sets", text}};

// An entry's position is its key's number, so a new file needs its key and its entry at the same
// place. Layout fields left off the end keep the defaults in Output_layout; the module list entry
// spells out false, false, false, nullptr only to reach its last field, module_list.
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
    // One row per clustered gene, the module files, the weights, the scores, the p values and
    // the gene sets joined; modules by their evidence (results/gene_table.h).
    {Output_key::gene_table, "gene_table", "{job}_gene_table_{size}_{neighborhood}.tsv", "-C with --gene_table",
     gene_table_step, {"a gene table (JOB_gene_table_S_N.tsv)", gene_table_columns, true, false, true}},
    // JSON, written last (results/run_record.h).
    {Output_key::run_record, "run_record", "{job}_run.json", "--run_record", run_record_step,
     {"a run record (JOB_run.json)", {}, false}},
};

// output_file_name finds an entry by its key's position.
constexpr bool in_key_order() {
  // Evaluated at compile time: an entry out of place stops the build instead of giving a file
  // another file's name. It compares only the entries present, so a key added at the end of
  // Output_key without an entry passes this check.
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (static_cast<std::size_t>(table[i].key) != i) return false;
  return true;
}
static_assert(in_key_order(), "the output file table must list the keys in the order of Output_key");

// Gives the text for one braced field of a pattern. Size and neighborhood come from the clustering
// point and not from the parameters, because a scan can settle on values the command line did not
// give. The patterns are constants, so an unknown field is a programming mistake and throws
// logic_error rather than ending the run as a user error.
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
  // Direct indexing by key, valid because the static_assert above holds the table to the order of
  // Output_key.
  const std::string_view pattern = table[static_cast<std::size_t>(key)].pattern;
  std::string name;
  std::size_t at = 0;
  // Copies literal text up to the next brace, then the field's value, and goes on after the
  // closing brace. With job x, size 200 and neighborhood 0.5,
  // {job}_modules_{size}_{neighborhood}.txt becomes x_modules_200_0.5.txt. Each opening brace in a
  // pattern must have its closing one.
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    // When no brace is left, open is npos and the length is far too large; substr cuts it to what
    // remains, so the tail (such as .txt) is added before the loop ends.
    name.append(pattern.substr(at, open - at));
    if (open == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', open);
    name += field_text(pattern.substr(open + 1, close - open - 1), job, parameters, point);
    at = close + 1;
  }
  return name;
}

std::string output_prefix(const Parameter& parameters) {
  if (parameters.outdir.empty()) return parameters.job;
  // A slash is added only when the folder does not end in one: out and out/ both give out/x for
  // job x.
  return parameters.outdir + (parameters.outdir.back() == '/' ? "" : "/") + parameters.job;
}

void make_output_folder(const Parameter& parameters) {
  if (parameters.outdir.empty()) return;
  const std::string& folder = parameters.outdir;
  // Builds the exception without throwing it; each caller below throws it, so all refusals share
  // one wording that names the folder and the option.
  const auto refuse = [&](const std::string& reason) {
    return fail_stderr("Cannot write into the folder " + folder + " given with --outdir: " + reason + "!\n");
  };
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories reports an existing file in the way as success on some systems.
  if (error) {
    // These two codes mean that something other than a folder occupies part of the path, which the
    // user can act on; other failures pass on the system's own message.
    if (error == std::errc::not_a_directory || error == std::errc::file_exists)
      throw refuse("a file of that name, or above it, is in the way");
    throw refuse("it cannot be made (" + error.message() + ")");
  }
  // The error_code overload reports a failed lookup as false instead of throwing, so that case is
  // refused here too.
  if (!std::filesystem::is_directory(folder, error)) throw refuse("a file of that name, or above it, is in the way");
  // Creating a file in a folder takes search permission as well as write permission, hence both
  // bits. errno is read straight after the failed call.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw refuse("it cannot be written (" + std::generic_category().message(errno) + ")");
}

namespace {

// The names of the files a run with these parameters may write, clustered at any of the points.
std::vector<std::string> names_at(const Parameter& parameters, const std::vector<Clustering_point>& at) {
  // Names are kept in table order, and within an entry in the order of the points.
  std::vector<std::string> names;
  for (const auto& entry : table)
    if (entry.may_write(parameters))
      for (const Clustering_point& point : at) {
        std::string name = output_file_name(entry.key, output_prefix(parameters), parameters, point);
        // A pattern without {size} or {neighborhood} gives the same name at every point, such as
        // x_run.json, and must be listed once. The search is linear so that the order is kept.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
      }
  return names;
}

}  // namespace

std::vector<std::string> output_file_names(const Parameter& parameters) {
  // -n auto writes at a neighborhood of the scan (and with --sizes a size) not known yet: any.
  std::vector<Clustering_point> at = {parameters.clustering()};
  // Adds every pairing of size and neighborhood to the command line's own point: two sizes and
  // three neighborhoods make 1 + 6 = 7 points. Without a list of sizes the single size is used.
  // The braces give the neighborhood first, then the size.
  if (parameters.neighborhood_auto)
    for (double size : parameters.sizes.empty() ? std::vector<double>{parameters.size} : parameters.sizes)
      for (double r : scan_neighborhoods(scan_level(parameters.search_level))) at.push_back({r, size});
  return names_at(parameters, at);
}

Output_key kernel_file_key(const Parameter& parameters) {
  return parameters.kernel_file_format == Kernel_file_format::npy ? Output_key::diffusion_kernel_npy
                                                                  : Output_key::diffusion_kernel;
}

Job_lock claim_output_files(const Parameter& parameters) {
  // The folder comes first because the lock is taken under the prefix inside it, and the clean-up
  // comes last because it may run only under the lock.
  make_output_folder(parameters);
  Job_lock lock = lock_job(output_prefix(parameters));
  for (const auto& path : output_file_names(parameters)) remove_stale_temporary(path);
  return lock;
}

namespace {

// Joins seconds and nanoseconds into one number that can be compared for equality: 2 s and 5 ns
// give 2000000005.
std::int64_t nanoseconds(const struct timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1000000000 + static_cast<std::int64_t>(at.tv_nsec);
}

// Records the identity and times of what stands under a name. stat follows symbolic links, so the
// state is that of the target. When stat fails, for whatever reason, existed stays false and the
// numbers stay 0.
Output_file_states::State state_of(const std::string& name) {
  Output_file_states::State state;
  state.name = name;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return state;
  state.existed = true;
  state.device = static_cast<std::uint64_t>(info.st_dev);
  state.inode = static_cast<std::uint64_t>(info.st_ino);
  state.modified_ns = nanoseconds(info.st_mtim);
  state.changed_ns = nanoseconds(info.st_ctim);
  return state;
}

// The names the run writes, -n auto's choice being made: its size and neighborhood alone.
std::vector<std::string> names_written(const Parameter& parameters, const Clustering_point& at) {
  // One point instead of the whole scan, so files of neighborhoods that were scanned but not
  // chosen are not reported as missing.
  return names_at(parameters, {at});
}

// What can be seen of why name was not written; empty when nothing can.
std::string obstacle(const std::string& name) {
  struct stat link {};
  // lstat sees the name itself, even a link whose target is gone. If it succeeds and the stat
  // below fails, the name is there but cannot be followed to a file.
  if (::lstat(name.c_str(), &link) == 0) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0)
      return errno == ELOOP ? "a symbolic link that loops" : "a symbolic link to nothing";
    if (S_ISDIR(info.st_mode)) return "a folder";
    return "an earlier file, left as it was";
  }
  // The folder part of the name: out/x.txt gives out, /x.txt gives / and a bare x.txt gives the
  // current folder.
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "no folder " + folder;
  if (::access(folder.c_str(), W_OK) != 0) return "the folder is not writable";
  return {};
}

}  // namespace

Output_file_states output_file_states(const Parameter& parameters) {
  Output_file_states before;
  for (const auto& name : output_file_names(parameters)) before.states.push_back(state_of(name));
  return before;
}

std::vector<std::string> files_not_written(const Output_file_states& before, const Parameter& parameters,
                                           const Clustering_point& at) {
  std::vector<std::string> missing;
  for (const auto& name : names_written(parameters, at)) {
    // A name the snapshot does not hold gives end(), which the comparison below treats as having
    // had no earlier file, so a regular file found there counts as written.
    const auto was = std::find_if(before.states.begin(), before.states.end(),
                                  [&](const Output_file_states::State& state) { return state.name == name; });
    struct stat info {};
    // Absent or a folder: no result can be there, whatever the snapshot says.
    if (::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
      missing.push_back(name);
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    const Output_file_states::State now = state_of(name);
    // A new file (a rename puts a new inode under the name) or one written in place (through a
    // symbolic link), whose times a truncating open updates.
    const bool same = was != before.states.end() && was->existed && was->device == now.device &&
                      was->inode == now.inode && was->modified_ns == now.modified_ns &&
                      was->changed_ns == now.changed_ns;
    // Only when the device, inode and both times all match is it the earlier file untouched. A
    // difference in any one of them counts as written.
    if (same) missing.push_back(name);
  }
  return missing;
}

// Expects at least one name. For a folder in the way of a.txt and no visible cause for b.txt, the
// line reads: note: these files were not written: a.txt (a folder), b.txt.
std::string files_not_written_note(const std::vector<std::string>& names) {
  std::string note = names.size() == 1 ? "note: this file was not written: " : "note: these files were not written: ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) note += ", ";
    note += names[k];
    // The cause is looked up now, when the note is made, not when the write failed, so it
    // describes what is on disk at this moment; with nothing to see, the name stands alone without
    // brackets.
    if (const std::string why = obstacle(names[k]); !why.empty()) note += " (" + why + ")";
  }
  return note + "\n";
}
