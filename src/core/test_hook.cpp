/*
 * Reads the environment variable once, on the first call, and raises the signal at most once in
 * the process.
 */
#include "core/test_hook.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

struct Hook {
  std::string where;
  int signal = 0;
};

Hook read_hook() {
  Hook hook;
  const char* text = std::getenv("TAVENOR_TEST_ONLY_SIGNAL");
  if (!text) return hook;
  const std::string value = text;
  // The last colon splits, so "a:b:15" gives where "a:b" and signal 15.
  const auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return hook;
  hook.where = value.substr(0, colon);
  hook.signal = std::atoi(value.c_str() + colon + 1);
  return hook;
}

std::atomic<bool> raised{false};

}  // namespace

void test_signal_point(std::string_view where) {
  static const Hook hook = read_hook();
  if (hook.signal <= 0 || where.find(hook.where) == std::string_view::npos) return;
  // Only the first matching caller gets false back, even among threads.
  if (raised.exchange(true)) return;
  std::raise(hook.signal);
}
