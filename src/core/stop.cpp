/*
 * Keeps a stop request as one process-wide signal number, 0 meaning none, which
 * throw_if_stop_requested turns into an exception.
 */
#include "core/stop.h"

#include <atomic>

#include "core/test_hook.h"

namespace {
// Lock-free, so setting it from a signal handler is safe.
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void request_stop(int signal_number) noexcept {
  requested_signal.store(signal_number, std::memory_order_relaxed);
}

bool stop_requested() noexcept { return requested_signal.load(std::memory_order_relaxed) != 0; }

int stop_signal() noexcept { return requested_signal.load(std::memory_order_relaxed); }

void clear_stop_request() noexcept { requested_signal.store(0, std::memory_order_relaxed); }

void throw_if_stop_requested() {
  // Loads once, so the number tested is the number thrown.
  if (int signal = stop_signal(); signal != 0) throw Stop_requested(signal);
}

void poll_stop(std::string_view where) {
  // Goes first, so a signal raised here can end this same poll.
  test_signal_point(where);
  throw_if_stop_requested();
}
