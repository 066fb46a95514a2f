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
class Ranks;
struct Gene_set_file;
class Parameter;
class PPI;

// Runs the steps the parameters select after the gene list (the kernel read or computed,
// the gene importance, the scan, the clustering and the permutation test) without ever
// holding an n x n matrix. initial_weights: the gene list's weights in gene order before -G
// or --gene_importance replaced them (for --permutations). gene_sets: the sets of
// --gene_sets, or null without them. Throws Run_exit as the steps do, and with a message of
// its own when the candidate lists cannot fit in memory.
// ranks: with more than one, they share the -D step (run/shared_kernel.h) and the second look
// at the rows (run/shared_rows.h); rank 0 leads the rest. Null or one rank: all of it here.
void run_streamed_steps(Parameter& parameters, PPI& network, Gene_list& gene_list,
                        const std::vector<double>& initial_weights, const Gene_set_file* gene_sets,
                        Ranks* ranks = nullptr);
