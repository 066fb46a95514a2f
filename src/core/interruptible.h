#pragma once
// A long step called from an interpreter (Python, R) that must stay interruptible: the step
// runs on a thread of its own while the interpreter's thread waits for it a tenth of a second
// at a time and, between waits, looks for the interpreter's interrupt (Ctrl-C). On one, the
// stop request (core/stop.h) ends the step at its next poll. Both packages' bindings call this;
// each supplies only its interpreter's part.
#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <utility>

#include "core/stop.h"

// Runs work (which must not touch the interpreter) and returns what it returns, or throws what
// it throws. around_wait(wait) calls wait() once, with whatever the interpreter needs around a
// wait (Python releases its lock); interrupted() says whether the interpreter has an interrupt
// to deliver. Once it has, the call throws through on_interrupt() after the work has ended,
// whatever the work gave: the interrupt wins. on_interrupt must throw.
template <class Work, class Around_wait, class Interrupted, class On_interrupt>
auto run_interruptible(Work work, Around_wait around_wait, Interrupted interrupted, On_interrupt on_interrupt)
    -> decltype(work()) {
  using Result = decltype(work());
  clear_stop_request();
  std::packaged_task<Result()> task(std::move(work));
  std::future<Result> done = task.get_future();
  std::thread worker(std::move(task));
  bool was_interrupted = false;
  for (;;) {
    bool finished = false;
    around_wait([&] { finished = done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready; });
    if (finished) break;
    if (!was_interrupted && interrupted()) {
      was_interrupted = true;
      request_stop(SIGINT);
    }
  }
  worker.join();
  clear_stop_request();
  if (was_interrupted) {
    try {
      done.get();
    } catch (...) {
    }
    on_interrupt();
    throw Stop_requested(SIGINT);  // for an on_interrupt that did not throw
  }
  return done.get();
}
