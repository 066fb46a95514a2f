#pragma once
// The path a run's kernel takes through the steps that read it (-D, -P, -C and its
// permutation test): the matrix path holds it whole as one n x n matrix; the streamed path
// computes or reads it a block of rows at a time and never holds it
// (propagation/kernel_memory.h chooses). The run scripts the steps once (run/pipeline.cpp)
// against this interface; both paths write the same bytes in every file.
#include <memory>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "statistics/significance_run.h"
#include "core/parameter.h"
#include "core/run_context.h"

class Gene_list;
class PPI;

// Where the kernel's steps write: the kernel file (-D, which -P reloads) and the neighborhood
// file (-P).
struct Kernel_path_files {
  std::string kernel;
  std::string neighborhood;
};

class Kernel_path {
 public:
  virtual ~Kernel_path() = default;

  // Before -G: the file of --diffusion_kernel read, and what the run's memory allows said.
  virtual void load() = 0;
  // -D: the kernel computed, and written to its file when the run writes middle results.
  virtual void compute() = 0;
  // -P: the neighborhood file.
  virtual void scan() = 0;
  // -C: the modules at the point's neighborhood and stop size (the command line's, or -n
  // auto's choice), from the gene list's scores (single-gene modules included; nothing written).
  virtual Diff_modules cluster(const Clustering_point& at) = 0;
  // For the permutation test, after cluster(): where the permutations read their entries,
  // and the distinct kernel values on the edges as similarity_values gives them.
  virtual Entries_groups permutation_entries() = 0;
  virtual std::vector<double> edge_values() = 0;
};

// The path of the context's memory plan. It takes the run's context, network and gene list
// by reference: they must outlive it, and the gene list's scores are read when a step starts
// (after -G has replaced them). On the matrix path the matrix is allocated here
// (std::bad_alloc when it cannot be). On the streamed path with more than one of the context's
// ranks, they share the -D step (propagation/shared_kernel.h), the looks at the rows
// (clustering/shared_rows.h), the scan and the permutations; rank 0 leads. Both throw Run_exit
// as the steps do, the streamed path with a message of its own when the candidate lists cannot
// fit in memory (clustering/list_plan.h).
std::unique_ptr<Kernel_path> make_kernel_path(const Run_context& context, PPI& network, Gene_list& gene_list,
                                              Kernel_path_files files);

// Each path by itself, whatever the plan says.
std::unique_ptr<Kernel_path> make_matrix_path(const Run_context& context, PPI& network, Gene_list& gene_list,
                                              Kernel_path_files files);
std::unique_ptr<Kernel_path> make_streamed_path(const Run_context& context, PPI& network, Gene_list& gene_list,
                                                Kernel_path_files files);
