// Inflates a gzip file in memory with zlib and with isa-l, the two streaming inflaters Debian
// packages, and prints the best time of each: the figures the choice of isa-l rests on.
// Usage: bench_inflate FILE.gz [REPEATS]
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Output goes into one 4 MiB buffer over and over, as the reader's blocks are reused.
std::size_t zlib_inflate(std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  std::size_t total = 0;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer; MAX_WBITS alone
  // would mean the zlib format.
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  int status;
  do {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    // Each round offers the whole buffer again, so only the filled part counts: 10 MiB of output
    // adds 4, 4 and 2.
    total += out.size() - z.avail_out;
  } while (status == Z_OK);
  inflateEnd(&z);
  // Z_STREAM_END is the one good ending; 0 marks failure for main's check.
  return status == Z_STREAM_END ? total : 0;
}

std::size_t isal_inflate_all(std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  std::size_t total = 0;
  inflate_state state{};
  isal_inflate_init(&state);
  // Set after the init call, which resets the state to raw deflate. With ISAL_GZIP the gzip
  // wrapper is parsed and its checksum verified, as zlib does.
  state.crc_flag = ISAL_GZIP;
  state.next_in = in.data();
  state.avail_in = static_cast<std::uint32_t>(in.size());
  int status;
  do {
    state.next_out = out.data();
    state.avail_out = static_cast<std::uint32_t>(out.size());
    status = isal_inflate(&state);
    // The return code stays ISAL_DECOMP_OK at the end of the stream too, so the loop also has to
    // look at block_state.
    total += out.size() - state.avail_out;
  } while (status == ISAL_DECOMP_OK && state.block_state != ISAL_BLOCK_FINISH);
  return status == ISAL_DECOMP_OK ? total : 0;
}

// Keeps the fastest run; bytes holds the last run's count.
template <class Inflate>
double best_seconds(Inflate inflate, int repeats, std::size_t& bytes) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    bytes = inflate();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.gz [REPEATS]\n", argv[0]);
    return 2;
  }
  // At least one run, since 0 or non-numeric text would leave the time at 1e300.
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::ifstream file(argv[1], std::ios::binary);
  // Reading everything before the clock starts keeps disk time out of both figures.
  std::vector<unsigned char> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<unsigned char> out(std::size_t{4} << 20);
  std::size_t zlib_bytes = 0, isal_bytes = 0;
  const double zlib = best_seconds([&] { return zlib_inflate(in, out); }, repeats, zlib_bytes);
  const double isal = best_seconds([&] { return isal_inflate_all(in, out); }, repeats, isal_bytes);
  // The zero test is needed because two failures would agree with each other.
  if (zlib_bytes == 0 || zlib_bytes != isal_bytes) {
    std::fprintf(stderr, "the inflaters disagree: %zu and %zu bytes\n", zlib_bytes, isal_bytes);
    return 1;
  }
  std::printf("inflated_mib %.1f\nzlib_seconds %.4f\nisal_seconds %.4f\n", zlib_bytes / 1048576.0, zlib, isal);
  return 0;
}
