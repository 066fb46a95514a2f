#pragma once
// What the modules do: each module against each gene set (a pathway, a GO term, a list of
// the user's), by the one-sided hypergeometric p of their overlap and Benjamini-Hochberg q
// over all module x set tests of the run.
//
// The universe is the network genes that are in at least one set of the file (whatever its
// size); a set counts only its network genes, and a module only its genes in the universe, so
// genes no set could ever hold neither dilute nor inflate the overlaps. Sets with fewer than
// min_size or more than max_size network genes are left out of the tests. A test is a (module,
// set) pair of a module with at least one gene in the universe and a set kept by the size
// filter; pairs that share no gene are tests with p = 1 and count in the BH denominator, but
// are never enumerated: only overlaps that exist are counted, by walking each module's genes'
// set memberships.
#include <cstdint>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "input/gene_sets.h"

// A module as the module list file holds it: its number and its genes in the file's order.
struct Module_members {
  int module = 0;
  std::vector<std::string> genes;
};

// Lines of the file: q at most this. Enrichment answers "what might this module do?"; a
// loose cut keeps candidates a strict one would hide, and q stays in every line.
inline constexpr double gene_set_q_cutoff = 0.25;

// One line of the file.
struct Gene_set_hit {
  int module = 0;
  std::size_t set = 0;                   // index into the sets given
  std::uint64_t module_genes = 0;        // the module's genes in the universe
  std::uint64_t set_genes = 0;           // the set's genes in the network
  std::uint64_t overlap = 0;
  double expected_overlap = 0;           // module_genes x set_genes / universe
  double fold_enrichment = 0;            // overlap / expected_overlap
  double p = 1;                          // P(X >= overlap), X hypergeometric
  double q = 1;
  std::vector<std::string> overlap_genes;  // in the module's gene order
};

struct Gene_set_enrichment {
  std::vector<Gene_set_hit> hits;  // q <= max_q; by module (as given), p, set name
  std::uint64_t universe = 0;              // network genes in at least one set
  std::uint64_t sets = 0;                  // sets given
  std::uint64_t sets_without_network_genes = 0;
  std::uint64_t set_genes = 0;             // distinct genes named by the sets
  std::uint64_t set_genes_outside_network = 0;  // of those, not network genes
  std::uint64_t sets_kept = 0;             // within the size limits
  std::uint64_t modules_tested = 0;        // with at least one gene in the universe
  std::uint64_t tests = 0;                 // modules_tested x sets_kept
};

// The enrichment of modules against sets. network_genes: every gene of the network, in any
// order, each once; module genes outside it are outside the universe. hits holds the tests
// with q <= max_q (with max_q 1, every pair that shares a gene). Safe to call from several
// threads. Throws std::invalid_argument unless 1 <= min_size <= max_size, and Stop_requested
// (core/stop.h) when a stop is asked for on the way.
Gene_set_enrichment gene_set_enrichment(const std::vector<Module_members>& modules, const std::vector<Gene_set>& sets,
                                        const std::vector<std::string>& network_genes,
                                        std::uint64_t min_size = defaults::gene_set_min_size,
                                        std::uint64_t max_size = defaults::gene_set_max_size,
                                        double max_q = gene_set_q_cutoff);

