#include "core/memory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <sys/resource.h>

namespace {

// The first unsigned number in a file such as memory.max; empty for "max" or a missing file.
std::optional<std::uint64_t> read_number(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  try {
    return std::stoull(word);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::uint64_t> mem_available() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return std::nullopt;
}

void keep_smaller(std::optional<std::uint64_t>& best, std::optional<std::uint64_t> candidate) {
  if (candidate && (!best || *candidate < *best)) best = candidate;
}

// A named counter of a cgroup's memory.stat ("inactive_file 1234").
std::uint64_t stat_value(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value)
    if (key == name) return value;
  return 0;
}

// Room under a cgroup limit. The usage counts the page cache too; its inactive part is
// given back on demand (a kernel file just written is mostly that), so it is not usage.
std::optional<std::uint64_t> room(const std::string& dir, const std::string& limit_file, const std::string& usage_file,
                                  const std::string& inactive_name) {
  const auto limit = read_number(dir + "/" + limit_file);
  if (!limit) return std::nullopt;
  std::uint64_t usage = read_number(dir + "/" + usage_file).value_or(0);
  usage -= std::min(usage, stat_value(dir + "/memory.stat", inactive_name));
  return *limit > usage ? *limit - usage : 0;
}

std::optional<std::uint64_t> room_v2(const std::string& dir) {
  return room(dir, "memory.max", "memory.current", "inactive_file");
}
std::optional<std::uint64_t> room_v1(const std::string& dir) {
  return room(dir, "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file");
}

// The cgroup limits of this process: its own group (as /proc/self/cgroup names it) and the
// root of the mounted hierarchy, which is the process's group inside a container.
std::optional<std::uint64_t> cgroup_room() {
  std::optional<std::uint64_t> best;
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers.empty()) {  // cgroup v2
      keep_smaller(best, room_v2("/sys/fs/cgroup" + group));
    } else if (controllers == "memory") {  // cgroup v1
      keep_smaller(best, room_v1("/sys/fs/cgroup/memory" + group));
    }
  }
  keep_smaller(best, room_v2("/sys/fs/cgroup"));
  keep_smaller(best, room_v1("/sys/fs/cgroup/memory"));
  return best;
}

// Room under an address-space limit (ulimit -v): the limit less what the process has mapped.
std::optional<std::uint64_t> address_space_room() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::ifstream in("/proc/self/status");
  std::string key;
  std::uint64_t mapped_kib = 0;
  std::string rest;
  while (in >> key) {
    if (key == "VmSize:") {
      in >> mapped_kib;
      break;
    }
    std::getline(in, rest);
  }
  const std::uint64_t mapped = mapped_kib * 1024;
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

// TAVENOR_TEST_AVAILABLE_MEMORY is for the test suite only, never for users: a whole number
// of bytes stands in for what the system reports, so that the memory plans can be tested at
// any size on any machine; "throw" makes the query throw a plain std::exception, so that a test
// can see how a run ends on a failure nothing else expects. Any other value is ignored.
std::optional<std::uint64_t> test_stand_in() {
  const char* value = std::getenv("TAVENOR_TEST_AVAILABLE_MEMORY");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text == "throw") throw std::exception();
  std::uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::uint64_t> available_memory_bytes() {
  if (const auto stand_in = test_stand_in()) return stand_in;
  auto best = mem_available();
  keep_smaller(best, cgroup_room());
  keep_smaller(best, address_space_room());
  return best;
}

bool memory_fits(std::uint64_t bytes) { return memory_fits(bytes, available_memory_bytes()); }

bool memory_fits(std::uint64_t bytes, std::optional<std::uint64_t> available) {
  if (!available) return true;
  // Leave 5% and 64 MiB for the rest of the process and the system.
  const std::uint64_t margin = bytes / 20 + (std::uint64_t{64} << 20);
  return *available >= bytes && *available - bytes >= margin;
}

std::uint64_t list_room_bytes(std::optional<std::uint64_t> cap) {
  std::uint64_t room = ~std::uint64_t{0};
  if (const auto available = available_memory_bytes()) {
    const std::uint64_t margin = *available / 20 + (std::uint64_t{64} << 20);
    room = *available > margin ? *available - margin : 0;
  }
  if (cap) room = std::min(room, *cap);
  return room;
}

void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(huge_page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

std::string gib_text(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
  return text;
}

std::string matrix_memory_text(std::size_t genes, double peak_bytes, const std::string& what) {
  const double matrix = 8.0 * static_cast<double>(genes) * static_cast<double>(genes);
  const std::string n = std::to_string(genes);
  return "a network of " + n + " genes needs " + gib_text(matrix) + " for each " + n + " x " + n +
         " matrix and about " + gib_text(peak_bytes) + " in all for this " + what;
}

std::string memory_warning(std::size_t genes, const std::string& need, const std::string& available) {
  return "Warning: a network of " + std::to_string(genes) + " genes needs about " + need +
         " of memory in this run, but only " + available + " is available; the run may fail.\n";
}
