// The matrix path: the kernel held whole, one n x n matrix, read or computed once, that
// every later step reads in place.
#include <cstddef>
#include <memory>
#include <utility>

#include "kernel_paths/kernel_path.h"
#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "core/kernel_matrix.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "propagation/kernel_blocks.h"

namespace {

// Holds the kernel in kernel_, which load or compute must fill before scan, cluster,
// permutation_entries or edge_values read it. The parameters, the network and the gene list are
// kept by reference and must outlive the object.
class Matrix_path final : public Kernel_path {
 public:
  Matrix_path(const Run_context& context, PPI& network, Gene_list& gene_list, Kernel_path_files paths)
      : parameters_(context.parameters), kernel_method_(context.settings.kernel_method),
        list_cap_(context.settings.list_memory), network_(network), gene_list_(gene_list), paths_(std::move(paths)),
        kernel_(static_cast<Eigen::Index>(network.size()), static_cast<Eigen::Index>(network.size())) {
    // Asked for before load or compute fills the matrix.
    advise_huge_pages(kernel_.data(), static_cast<std::size_t>(kernel_.size()) * sizeof(double));
  }

  void load() override {
    // Without an input kernel this leaves kernel_ unfilled, and compute has to supply it.
    if (parameters_.diffusion_kernel_input) network_.read_diff_kern(kernel_, parameters_);
  }

  void compute() override {
    network_.diff_kern_calc(kernel_, gene_list_, parameters_, kernel_method_);
    // Without a file to reload, the scan (and all after it) sees the values it would have read.
    if (parameters_.no_kernel_file && parameters_.parameter_greedy_search) round_through_kernel_text(kernel_);
    // no_kernel_file keeps this and the rounding above apart: a kernel that goes to a file is
    // printed from the values as computed, and one that is rounded in place is not printed.
    if (parameters_.output_middle_results && !parameters_.no_kernel_file)
      network_.print_diff_kern(kernel_, paths_.kernel, parameters_.kernel_file_format);
  }

  void scan() override {
    Diff_modules scan;
    scan.simi_thresh_calc(kernel_, network_, gene_list_, parameters_, paths_.neighborhood, paths_.kernel, list_cap_);
  }

  Diff_modules cluster(const Clustering_point& at) override {
    Diff_modules modules;
    // The neighborhood and size come from the chosen point; the matrix is the one the scan read,
    // so nothing is recomputed between the two.
    modules.cluster(kernel_, gene_list_.fold_change, network_, at.neighborhood, at.size, list_cap_);
    return modules;
  }

  Entries_groups permutation_entries() override {
    // The budget is worked out at this call, after the constructor has already set the matrix up.
    return held_kernel_groups(kernel_, network_.size(), candidate_budget_bytes(network_.size(), list_cap_));
  }
  std::vector<double> edge_values() override { return similarity_values(kernel_, network_); }

 private:
  const Parameter& parameters_;
  Kernel_method kernel_method_;
  std::optional<std::uint64_t> list_cap_;  // TAVENOR_LIST_MEMORY
  PPI& network_;
  Gene_list& gene_list_;
  Kernel_path_files paths_;
  // n x n doubles for as long as the object lives: 20,000 genes take 3.2 GB.
  Kernel_matrix kernel_;
};

}  // namespace

std::unique_ptr<Kernel_path> make_matrix_path(const Run_context& context, PPI& network, Gene_list& gene_list,
                                                Kernel_path_files paths) {
  return std::make_unique<Matrix_path>(context, network, gene_list, std::move(paths));
}

std::unique_ptr<Kernel_path> make_kernel_path(const Run_context& context, PPI& network, Gene_list& gene_list,
                                              Kernel_path_files files) {
  // Any setting other than stream gets the whole matrix, so context.memory.kernel must be settled
  // before this call.
  if (context.memory.kernel == Kernel_memory::stream)
    return make_streamed_path(context, network, gene_list, std::move(files));
  return make_matrix_path(context, network, gene_list, std::move(files));
}
