#pragma once
// Builds a PPI straight from an edge list, for tests of the stages that use a network
// without going through the file reader. The first weight given for a pair wins, as in
// the reader; self-loops are ignored. Also the network seen as name-keyed maps, for tests
// that compare it with a plain reference.
#include <algorithm>
#include <map>
#include <set>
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
  return network;
}

// Every gene with its neighbours' names and the weights of those edges.
inline std::map<std::string, std::map<std::string, double>> weights_by_name(const PPI& network) {
  std::map<std::string, std::map<std::string, double>> result;
  for (std::size_t i = 0; i < network.genes.size(); ++i) {
    auto& row = result[network.genes[i]];
    for (std::size_t k = network.adjacency.offsets[i]; k < network.adjacency.offsets[i + 1]; ++k)
      row.emplace(network.genes[network.adjacency.neighbours[k]], network.co_express[k]);
  }
  return result;
}

// Every gene with its neighbours' names.
inline std::map<std::string, std::set<std::string>> neighbours_by_name(const PPI& network) {
  std::map<std::string, std::set<std::string>> result;
  for (const auto& [gene, row] : weights_by_name(network)) {
    auto& names = result[gene];
    for (const auto& [other, weight] : row) names.insert(other);
  }
  return result;
}

}  // namespace test_support
