// The capture of the first exception in an OpenMP loop: it comes out after the loop with its
// own type and message, the work before it is done, and the work after it is skipped.
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/run_error.h"

namespace {

enum class Kind { runtime_error, run_exit };

// What an iteration throws, or what came out of the loop.
struct Thrown {
  Kind kind;
  std::string message;
  bool operator==(const Thrown&) const = default;
};

Thrown thrown_by(long i, Kind kind) { return {kind, "iteration " + std::to_string(i)}; }

struct Case {
  const char* name;
  std::map<long, Kind> throwing;  // iteration -> what it throws
};

const Case cases[] = {
    {"none", {}},
    {"the first", {{0, Kind::runtime_error}}},
    {"one early", {{5, Kind::runtime_error}}},
    {"one late, a Run_exit", {{60, Kind::run_exit}}},
    {"several, of both kinds", {{3, Kind::run_exit}, {40, Kind::runtime_error}, {41, Kind::run_exit}}},
};

constexpr long iterations = 64;

// What a loop over the case did, iteration by iteration, and what came out after it.
struct Outcome {
  std::vector<int> thread = std::vector<int>(iterations, -1);
  std::vector<char> ran = std::vector<char>(iterations, 0);       // the body started
  std::vector<char> returned = std::vector<char>(iterations, 0);  // run()'s answer
  bool failed = false;
  std::optional<Thrown> out;
};

// The loop as the scan writes it (skip = true) or as the gene sets do, going on after a
// failure (skip = false).
Outcome run_loop(const Case& c, int threads, bool skip) {
  Outcome o;
  Exception_capture capture;
#pragma omp parallel for schedule(static) num_threads(threads)
  for (long i = 0; i < iterations; ++i) {
    o.thread[i] = omp_get_thread_num();
    if (skip && capture.failed()) continue;
    o.returned[i] = capture.run([&] {
      o.ran[i] = 1;
      const auto at = c.throwing.find(i);
      if (at == c.throwing.end()) return;
      const Thrown t = thrown_by(i, at->second);
      if (t.kind == Kind::run_exit) throw fail_stdout(t.message);
      throw std::runtime_error(t.message);
    });
  }
  o.failed = capture.failed();
  try {
    capture.rethrow();
  } catch (const Run_exit& error) {
    EXPECT_EQ(error.stream, Out_stream::standard_output);
    EXPECT_EQ(error.status, 255);
    o.out = Thrown{Kind::run_exit, error.message};
  } catch (const std::runtime_error& error) {
    o.out = Thrown{Kind::runtime_error, error.what()};
  }
  return o;
}

TEST(Parallel, TheFirstCapturedExceptionComesOutAfterTheLoop) {
  for (const Case& c : cases) {
    for (const int threads : {1, 2}) {
      for (const bool skip : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " thread(s)" +
                     (skip ? ", skipping after a failure" : ", going on after a failure"));
        const Outcome o = run_loop(c, threads, skip);
        EXPECT_EQ(o.failed, !c.throwing.empty());
        for (long i = 0; i < iterations; ++i) {
          if (c.throwing.empty() || !skip) {
            EXPECT_TRUE(o.ran[i]) << "iteration " << i;
          }
          if (o.ran[i]) {
            EXPECT_EQ(o.returned[i] != 0, !c.throwing.contains(i)) << "iteration " << i;
          }
        }
        if (c.throwing.empty()) {
          EXPECT_FALSE(o.out);
          continue;
        }

        // One of the exceptions thrown, by an iteration that ran; on one thread, the first.
        ASSERT_TRUE(o.out);
        long source = -1;
        for (const auto& [i, kind] : c.throwing) {
          if (o.ran[i] && thrown_by(i, kind) == *o.out) source = i;
        }
        ASSERT_NE(source, -1) << "came out: " << o.out->message;
        if (threads == 1) {
          EXPECT_EQ(source, c.throwing.begin()->first);
        }

        // On its thread everything before it ran; with the skip, nothing after a throw did.
        for (long i = 0; i < source; ++i) {
          if (o.thread[i] == o.thread[source]) {
            EXPECT_TRUE(o.ran[i]) << "iteration " << i;
          }
        }
        for (int t = 0; skip && t < threads; ++t) {
          bool thrown = false;
          for (long i = 0; i < iterations; ++i) {
            if (o.thread[i] != t) continue;
            if (thrown) {
              EXPECT_FALSE(o.ran[i]) << "iteration " << i << " ran after a throw on its thread";
            }
            thrown = thrown || (o.ran[i] && c.throwing.contains(i));
          }
        }
      }
    }
  }
}

}  // namespace
