// A kernel value through its six-digit text and back, as the .npy file, a run without a file
// and the rows kept from -D need it: by the text (written and read, the baseline) and without
// it. Prints the best time per value of each over the repeats, on one thread, and their ratio;
// ends with status 1 should the two ever disagree.
// Usage: bench_kernel_text [VALUES] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "files/kernel_text.h"
#include "files/number.h"

namespace {

using Clock = std::chrono::steady_clock;

double by_the_text(double value) {
  char text[max_double_text + 1];
  char* end = format_kernel_value(text, value);
  return parse_kernel_value(std::string_view(text, static_cast<std::size_t>(end - text))).value;
}

template <class Round>
double best_ns(const std::vector<double>& values, std::vector<double>& out, int repeats, Round round) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    for (std::size_t k = 0; k < values.size(); ++k) out[k] = round(values[k]);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::min(best, ns / static_cast<double>(values.size()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  // Kernel values: spread over six decades below 1, as a diffusion kernel's are.
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> exponent(-6.0, 0.0);
  std::vector<double> values(count), text(count), direct(count);
  for (double& value : values) value = std::pow(10.0, exponent(random));
  const double text_ns = best_ns(values, text, repeats, by_the_text);
  const double direct_ns = best_ns(values, direct, repeats, kernel_value_through_text);
  std::printf("%zu values, best of %d: through the text %.1f ns a value, without it %.1f ns (%.2f x)\n", count,
              repeats, text_ns, direct_ns, direct_ns / text_ns);
  if (text != direct) {
    std::printf("the two disagree\n");
    return 1;
  }
  return 0;
}
