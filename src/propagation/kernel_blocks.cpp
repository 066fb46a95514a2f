#include "propagation/kernel_blocks.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "input/network.h"
#include "files/kernel_text.h"
#include "files/number.h"

namespace {

// A block of rows is about this big: large enough to keep both threads busy with blocks of 16
// rows and to write long runs of text, small beside any kernel worth streaming.
constexpr std::uint64_t block_target_bytes = std::uint64_t{64} << 20;

}  // namespace

Run_exit kernel_not_computed() {
  return fail_stdout("Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n");
}

std::size_t streamed_block_rows(std::size_t n) {
  const std::size_t width = 16;
  const auto threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  const std::size_t least = 2 * width * threads;
  std::size_t rows = static_cast<std::size_t>(block_target_bytes / (sizeof(double) * std::max<std::size_t>(n, 1)));
  // With n = 20000 and 8 threads, 64 MiB holds 419 rows, rounded down to 416, above the least of
  // 256.
  rows = std::max(least, (rows / width) * width);
  // A small n caps the block, even off a multiple of 16; n = 0 gives 1, so a loop stepping by it
  // still advances.
  return std::max<std::size_t>(1, std::min(rows, n));
}

void take_edge_values(const PPI& network, std::size_t first, std::size_t count, const double* rows,
                      std::vector<double>& values, std::vector<double>* rounded) {
  const std::size_t n = network.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t a = first + k;
    const double* row = rows + k * n;
    // e counts across the whole adjacency, so separate blocks fill separate entries and may come
    // in any order.
    for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e) {
      values[e] = row[network.adjacency.neighbours[e]];
      if (rounded) (*rounded)[e] = through_kernel_text(values[e]);
    }
  }
}

std::vector<double> distinct_values(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end());
  // Equal in exact arithmetic but for the rounding of the method that computed them (the
  // eigendecomposition's K(a, b) and K(b, a), two leaves of one hub): one value, the first
  // kept, whatever the method, the build or the thread count gave the last bits.
  const auto same = [](double first, double value) {
    return value - first <= same_value_tolerance * std::max(std::fabs(first), std::fabs(value));
  };
  std::size_t kept = 0;
  for (std::size_t k = 0; k < values.size(); ++k)
    if (kept == 0 || !same(values[kept - 1], values[k])) values[kept++] = values[k];
  values.resize(kept);
  return values;
}

namespace {

class Rows_through_text final : public Kernel_row_computer {
 public:
  explicit Rows_through_text(Kernel_row_computer& rows) : rows_(rows) {}
  std::size_t size() const override { return rows_.size(); }
  bool usable() const override { return rows_.usable(); }
  bool rows(std::size_t first, std::size_t count, double* out) override {
    if (!rows_.rows(first, count, out)) return false;
    const auto values = static_cast<std::ptrdiff_t>(count * rows_.size());
#pragma omp parallel for schedule(static) if (values > 20000)
    for (std::ptrdiff_t k = 0; k < values; ++k) out[k] = through_kernel_text(out[k]);
    return true;
  }

 private:
  Kernel_row_computer& rows_;
};

}  // namespace

std::unique_ptr<Kernel_row_computer> rows_through_kernel_text(Kernel_row_computer& rows) {
  return std::make_unique<Rows_through_text>(rows);
}

void compute_kernel_rows(Kernel_row_computer& rows, std::size_t first, const Kernel_rows_visitor& visit) {
  const std::size_t n = rows.size();
  const std::size_t block = streamed_block_rows(n);
  std::vector<double> buffer(block * n);
  for (std::size_t at = first; at < n; at += block) {
    const std::size_t count = std::min(block, n - at);
    // A failed block is never visited, but earlier blocks already have been.
    if (!rows.rows(at, count, buffer.data())) throw kernel_not_computed();
    visit(at, count, buffer.data());
  }
}
