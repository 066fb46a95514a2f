#pragma once
// The benchmarks' power-law network: PPI-like degrees, built in memory without a file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "input/network.h"

// n genes, 5n distinct pairs drawn with probability proportional to (rank + 10)^(-1/(gamma
// - 1)), gamma 2.5, expected degrees capped at n / 5; weights 0.1 + Gamma(4, 0.5).
inline PPI power_law_network(std::size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  const std::size_t edges = 5 * n;
  std::vector<double> weight(n);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) total += weight[i] = std::pow(i + 10.0, -1.0 / 1.5);
  for (double& w : weight) w = std::min(2.0 * edges * w / total, n / 5.0);
  std::shuffle(weight.begin(), weight.end(), random);
  std::discrete_distribution<std::uint32_t> pick(weight.begin(), weight.end());
  std::gamma_distribution<double> score(4.0, 0.5);
  std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::vector<std::vector<std::pair<std::uint32_t, double>>> rows(n);
  while (pairs.size() < edges) {
    const std::uint32_t a = pick(random), b = pick(random);
    if (a == b || !pairs.insert(std::minmax(a, b)).second) continue;
    const double w = 0.1 + score(random);
    rows[a].push_back({b, w});
    rows[b].push_back({a, w});
  }
  PPI network;
  for (std::size_t i = 0; i < n; ++i) {
    std::sort(rows[i].begin(), rows[i].end());
    for (const auto& [j, w] : rows[i]) {
      network.adjacency.neighbours.push_back(j);
      network.co_express.push_back(w);
    }
    network.adjacency.offsets.push_back(network.adjacency.neighbours.size());
    network.genes.push_back(std::to_string(i));
  }
  return network;
}
