#pragma once
// A request to end the run early. A signal handler (the program's SIGINT/SIGTERM/SIGHUP) or
// another thread (the Python module's Ctrl-C) sets it; the long steps poll it between pieces
// of work and throw Stop_requested, which the program and the Python module each turn into
// their own ending. Every function here may be called from any thread; request_stop is also
// safe inside a signal handler.
#include <cstddef>
#include <exception>
#include <string_view>

void request_stop(int signal_number) noexcept;
bool stop_requested() noexcept;
// The number given to request_stop, or 0 when no stop was requested.
int stop_signal() noexcept;
void clear_stop_request() noexcept;

struct Stop_requested : std::exception {
  explicit Stop_requested(int signal) : signal_number(signal) {}
  const char* what() const noexcept override { return "stopped on request"; }
  int signal_number;
};

// Throws Stop_requested when a stop was requested. Not for OpenMP regions: there, test
// stop_requested(), skip the remaining work, and throw after the region.
void throw_if_stop_requested();

// How often a reader polls: every this many lines, a few hundredths of a second of reading.
inline constexpr std::size_t stop_poll_lines = std::size_t{1} << 16;

// A reader's poll: the test hook's point named where (core/test_hook.h), then
// throw_if_stop_requested.
void poll_stop(std::string_view where);
