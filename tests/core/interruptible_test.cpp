// A step run beside an interpreter's thread: its result and its exceptions come through, an
// interrupt reaches the step as a stop request, and the interrupt wins over whatever the step
// gave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/interruptible.h"
#include "core/stop.h"

namespace {

struct Interrupt {};

// Stands for an interpreter whose interrupt is pending from the first look on (when `pending`).
struct Interpreter {
  bool pending = false;
  std::atomic<int> waits{0};
  auto around_wait() {
    return [this](auto&& wait) {
      ++waits;
      wait();
    };
  }
  auto interrupted() {
    return [this] { return pending; };
  }
  static auto on_interrupt() {
    return [] { throw Interrupt{}; };
  }
};

// Waits for a stop request, at most about 30 s (a bound for a step that is never told to stop,
// not a measurement), and says whether it came.
bool wait_for_stop() {
  for (int i = 0; i < 30000 && !stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return stop_requested();
}

TEST(Interruptible, TheStepsResultAndErrorsComeThrough) {
  Interpreter quiet;
  EXPECT_EQ(run_interruptible([] { return 42; }, quiet.around_wait(), quiet.interrupted(), Interpreter::on_interrupt()),
            42);
  EXPECT_THROW(run_interruptible([]() -> int { throw std::runtime_error("step failed"); }, quiet.around_wait(),
                                 quiet.interrupted(), Interpreter::on_interrupt()),
               std::runtime_error);
  // A step of several waits: the interpreter gets its turn between them.
  run_interruptible([] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }, quiet.around_wait(),
                    quiet.interrupted(), Interpreter::on_interrupt());
  EXPECT_GE(quiet.waits.load(), 3);
  EXPECT_FALSE(stop_requested());
}

TEST(Interruptible, AnInterruptStopsTheStepAndWins) {
  Interpreter pending;
  pending.pending = true;
  bool saw_stop = false;
  EXPECT_THROW(run_interruptible([&] { saw_stop = wait_for_stop(); }, pending.around_wait(), pending.interrupted(),
                                 Interpreter::on_interrupt()),
               Interrupt);
  EXPECT_TRUE(saw_stop) << "the interrupt did not reach the step as a stop request";
  EXPECT_FALSE(stop_requested()) << "the request outlived the call";
  // The interrupt wins over a step that ended by the stop's own exception.
  EXPECT_THROW(run_interruptible(
                   [] {
                     wait_for_stop();
                     throw_if_stop_requested();
                   },
                   pending.around_wait(), pending.interrupted(), Interpreter::on_interrupt()),
               Interrupt);
}

}  // namespace
