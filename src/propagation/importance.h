#pragma once
// Gene importance by random walk with restart: x = (1 - r) W x + r v, W the column-
// normalised adjacency (absolute weights) and v the normalised absolute initial weights.
// Gene_list::random_walk wraps this with the step's console messages.
#include <map>
#include <string>
#include <vector>

#include "input/network.h"

// How the system is solved. automatic: conjugate gradients on the symmetrised system with
// iterative refinement, checked against the residual of the original system, and the dense
// LU solve when that does not reach full accuracy (e.g. a tiny r). dense: always LU.
enum class Walk_method { automatic, dense };

// What the -G step says when the walk has no proper solution; a step that repeats the walk
// (the permutation test) ends the run with the same words.
inline constexpr const char* improper_walk_message =
    "Cannot calculate the gene importance because improper gene-gene correlation matrix!\n";

struct Walk_result {
  enum Status {
    solved,          // scores holds one value per gene of the list, in gene order
    improper_input,  // a zero column sum or a zero weight total: the scores would be 0/0
    lu_failed,       // the dense LU solve reported INFO != 0
  } status = solved;
  std::vector<double> scores;
  bool used_dense = false;  // which solver produced the scores
};

// Solves the walk for the genes of fold_change (in gene order) on the network, with restart
// probability r (0 < r <= 1). Non-finite scores are returned as they come; the caller checks.
// Network genes outside fold_change take no part; a gene of fold_change outside the network
// has no edges and so a zero column sum.
Walk_result solve_random_walk(const PPI& network, const std::map<std::string, double>& fold_change, double r,
                              Walk_method method = Walk_method::automatic);

// The same for initial weights given per network gene in gene order (weights[i] belongs to
// network.genes[i]), without building a name map: what a permutation test calls many times.
// Gives exactly the scores of the map form for the same weights. Throws std::invalid_argument
// when the sizes differ. Safe to call from several threads (the dense fallback aside, which
// uses the BLAS threads).
Walk_result solve_random_walk(const PPI& network, const std::vector<double>& weights, double r,
                              Walk_method method = Walk_method::automatic);
