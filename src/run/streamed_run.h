#pragma once
// The steps of a run whose kernel is never held whole (propagation/kernel_memory.h says when
// a run takes this path): the kernel computed (or read) a block of rows at a time, written to
// its file in order, and only what the later steps read kept. The same bytes in every file as
// the matrix path.
#include <vector>

class Gene_list;
struct Gene_set_file;
class PPI;
struct Run_context;

// Runs the steps the parameters select after the gene list (the kernel read or computed,
// the gene importance, the scan, the clustering and the permutation test) without ever
// holding an n x n matrix. initial_weights: the gene list's weights in gene order before -G
// or --gene_importance replaced them (for --permutations). gene_sets: the sets of
// --gene_sets, or null without them. Throws Run_exit as the steps do, and with a message of
// its own when the candidate lists cannot fit in memory.
// With more than one of the context's ranks, they share the -D step (propagation/shared_kernel.h),
// the looks at the rows (clustering/shared_rows.h), the scan and the permutations; rank 0 leads
// the rest.
void run_streamed_steps(const Run_context& context, PPI& network, Gene_list& gene_list,
                        const std::vector<double>& initial_weights, const Gene_set_file* gene_sets);
