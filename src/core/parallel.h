#pragma once
// No exception may leave an OpenMP parallel region: the program would end on the spot, with
// no message. A loop that can throw hands each iteration's work to an Exception_capture,
// which keeps the first exception, and throws it after the region, once every thread is done:
//
//   Exception_capture capture;
//   #pragma omp parallel for
//   for (long i = 0; i < n; ++i) {
//     if (capture.failed()) continue;  // the loop's results are lost anyway
//     capture.run([&] { work(i); });
//   }
//   capture.rethrow();
//
// run() and failed() may be called from any thread of the region; rethrow() only after it.
#include <atomic>
#include <exception>
#include <utility>

class Exception_capture {
 public:
  // Runs body(). An exception that it throws is kept if it is the first one captured (first
  // in time, whichever thread threw it), and dropped otherwise. Returns whether body() ended
  // without an exception.
  template <class Body>
  bool run(Body&& body) noexcept {
    try {
      std::forward<Body>(body)();
      return true;
    } catch (...) {
      keep(std::current_exception());
      return false;
    }
  }

  // Whether a run() has thrown. Only a hint for skipping the rest of the work: another thread
  // may see it late, and so run an iteration more, which changes nothing since the loop's
  // results are dropped. After the region it is exact (the region's end synchronises).
  bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

  // Throws the captured exception, as it was thrown (same type, same message); does nothing
  // when none was captured.
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void keep(std::exception_ptr error) noexcept {
#pragma omp critical(tavenor_exception_capture)
    {
      if (!failure_) failure_ = std::move(error);
    }
    failed_.store(true, std::memory_order_relaxed);
  }

  std::exception_ptr failure_;  // written under the critical section, read after the region
  std::atomic<bool> failed_{false};
};
