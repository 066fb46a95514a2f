#pragma once
// Shows that a long step is alive: when standard error is a terminal, a line such as
// " [diffusion kernel: 12 s, 40%]" is redrawn twice a second after the cursor and erased when
// the object is destroyed. When standard error is not a terminal nothing at all is written, so
// files, pipes and logs never see it. Standard output is never touched.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class Progress {
 public:
  explicit Progress(std::string label);
  // Draws on `stream` (only when it is a terminal), first after `quiet`, then every `tick`.
  Progress(std::string label, std::FILE* stream, std::chrono::milliseconds quiet,
           std::chrono::milliseconds tick);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Fraction of the work done, 0..1; may be called from any thread. Without calls only the
  // elapsed time is shown.
  void update(double fraction) { fraction_.store(fraction, std::memory_order_relaxed); }

 private:
  void run();

  std::string label_;
  std::FILE* stream_;
  std::chrono::milliseconds quiet_;
  std::chrono::milliseconds tick_;
  std::atomic<double> fraction_{-1};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread ticker_;
};
