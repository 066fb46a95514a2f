#pragma once
// What every fuzz target shares: the readers take a file (a stream the driver opened, or a
// path), so each input is written to one scratch file per process and read back from there.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_support {

// A scratch file private to this process, rewritten for every input.
inline const std::string& scratch_path(const char* what) {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("tavenor_fuzz_" + std::string(what) + "_" +
                                    std::to_string(::getpid()))).string();
  return path;
}

inline const std::string& write_input(const char* what, const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch_path(what);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// An invariant a reader broke: abort so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void require_finite(double value, const char* what) {
  if (!std::isfinite(value)) broken(what);
}

}  // namespace fuzz_support

// The stages report on standard output; keep the fuzzer's console readable. Each target
// includes this header once, so this is the binary's only definition.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) std::perror("stdout");
  return 0;
}
