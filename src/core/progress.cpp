#include "core/progress.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "core/test_hook.h"

// Short steps should not flicker: nothing is drawn in their first second.
Progress::Progress(std::string label)
    : Progress(std::move(label), stderr, std::chrono::seconds(1), std::chrono::milliseconds(500)) {}

Progress::Progress(std::string label, std::FILE* stream, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds tick)
    : label_(std::move(label)), stream_(stream), quiet_(quiet), tick_(tick) {
  test_signal_point(label_);
  if (::isatty(::fileno(stream)) != 1) return;
  // The step's start message may still sit in stdout's buffer; show it before drawing after it.
  std::fflush(stdout);
  // The display is a courtesy: a system that cannot start one more thread gets none.
  try {
    ticker_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
}

Progress::~Progress() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  ticker_.join();
}

void Progress::run() {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  std::size_t shown = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  while (!wake_.wait_for(hold, tick_, [this] { return stop_; })) {
    auto elapsed = clock::now() - start;
    if (elapsed < quiet_) continue;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char line[256];
    double fraction = fraction_.load(std::memory_order_relaxed);
    int length = fraction >= 0
                     ? std::snprintf(line, sizeof line, " [%s: %lld s, %.0f%%]", label_.c_str(),
                                     static_cast<long long>(seconds), fraction * 100)
                     : std::snprintf(line, sizeof line, " [%s: %lld s]", label_.c_str(),
                                     static_cast<long long>(seconds));
    if (length <= 0) continue;
    std::size_t written = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1);
    // Draw after the cursor and step back over it, so the console line that standard output
    // is writing continues where it was.
    std::string text(line, written);
    if (written < shown) text += std::string(shown - written, ' ');
    text += std::string(text.size(), '\b');
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    shown = std::max(shown, written);
  }
  if (shown > 0) {
    std::string blank = std::string(shown, ' ') + std::string(shown, '\b');
    std::fwrite(blank.data(), 1, blank.size(), stream_);
    std::fflush(stream_);
  }
}
