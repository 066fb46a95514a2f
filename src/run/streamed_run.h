#pragma once
// The kernel held whole or streamed in blocks of rows. A network of n genes needs 8 n^2 bytes
// for one n x n matrix: 27 GiB at 60,000 genes. Streamed, the kernel is computed (or read) a
// block of rows at a time, written to its file in order, and only what the later steps read
// is kept: the values on the network's edges and the candidate lists of the scan, the
// clustering and the permutations. Both ways write the same bytes to every file.
#include <cstdint>
#include <string>
#include <vector>

class Gene_list;
struct Run_context;
struct Gene_set_file;
class Parameter;
class PPI;

enum class Kernel_memory { automatic, matrix, stream };

// The way TAVENOR_KERNEL_MEMORY asks for: "stream", "matrix", or automatic for "auto", an
// unset variable or any other value.
Kernel_memory kernel_memory_from_environment();

// Why the streamed path cannot be taken for this run; empty when it can: the expansion must be
// usable (a weight too large for it leaves only the eigensolver, which needs its matrices),
// and a kernel file given with --diffusion_kernel must be a file that can be read twice.
std::string streamed_path_obstacle(const PPI& network, const Parameter& parameters);

// Bytes the streamed path holds besides the candidate lists and the network: the blocks of
// rows in flight, the text of the kernel file being written or read, each thread's scratch.
std::uint64_t streamed_working_bytes(std::size_t n);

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
