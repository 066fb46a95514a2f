#pragma once
// Random weighted graphs for the propagation tests, seeded so every run sees the same ones.
#include <random>
#include <string>
#include <vector>

#include "network_builder.h"

namespace test_support {

// n genes named so that byte order differs from creation order, a spanning path so the
// graph is connected, then `extra` random edges with weights in [0.1, 3).
inline std::vector<Edge> random_edges(int n, int extra, unsigned seed, bool weighted = true) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::uniform_real_distribution<double> weight(0.1, 3.0);
  auto name = [](int i) { return "g" + std::to_string((i * 7919) % 10007); };
  std::vector<Edge> edges;
  for (int i = 1; i < n; ++i) edges.push_back({name(i - 1), name(i), weighted ? weight(random) : 1.0});
  for (int k = 0; k < extra; ++k) {
    int a = pick(random), b = pick(random);
    if (a != b) edges.push_back({name(a), name(b), weighted ? weight(random) : 1.0});
  }
  return edges;
}

}  // namespace test_support
