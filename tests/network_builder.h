#pragma once
// Builds a PPI straight from an edge list, for tests of the stages that use a network
// without going through the file reader. The first weight given for a pair wins, as in
// the reader; self-loops are ignored.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "input/network.h"

namespace test_support {

struct Edge {
  std::string a, b;
  double weight = 1;
};

inline PPI make_network(const std::vector<Edge>& edges) {
  std::map<std::string, std::map<std::string, double>> adjacency;
  for (const auto& e : edges) {
    if (e.a == e.b) continue;
    adjacency[e.a].emplace(e.b, std::abs(e.weight));
    adjacency[e.b].emplace(e.a, std::abs(e.weight));
  }
  PPI network;
  std::map<std::string, std::uint32_t> index;
  for (const auto& [gene, _] : adjacency) {
    index[gene] = static_cast<std::uint32_t>(network.genes.size());
    network.genes.push_back(gene);
  }
  network.adjacency.offsets.assign(1, 0);
  for (const auto& [gene, neighbours] : adjacency) {
    for (const auto& [other, weight] : neighbours) {
      network.adjacency.neighbours.push_back(index[other]);
      network.co_express.push_back(weight);
    }
    network.adjacency.offsets.push_back(network.adjacency.neighbours.size());
  }
  network.gene_count = static_cast<int>(network.genes.size());
  return network;
}

}  // namespace test_support
