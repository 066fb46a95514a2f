// The program's environment settings, read once at the start of a run (run/environment.h).
#include "run/environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

// Only the exact lower-case words pick a path: "Dense" and the empty string both fall back to
// automatic, the same result as an unset variable.
TEST(KernelChoice, EnvironmentForcesAPath) {
  const char* saved = std::getenv("TAVENOR_KERNEL_METHOD");
  // Copied into a string before the loop, because setenv may invalidate the pointer getenv
  // returned; afterwards that pointer serves only to tell set from unset.
  const std::string before = saved ? saved : "";
  const std::pair<const char*, Kernel_method> cases[] = {{"expansion", Kernel_method::expansion},
                                                         {"dense", Kernel_method::dense},
                                                         {"auto", Kernel_method::automatic},
                                                         {"", Kernel_method::automatic},
                                                         {"Dense", Kernel_method::automatic}};
  for (const auto& [value, expected] : cases) {
    ::setenv("TAVENOR_KERNEL_METHOD", value, 1);
    // EXPECT rather than ASSERT, so a failing case still lets the later cases and the restore at
    // the end run.
    EXPECT_EQ(kernel_method_from_environment(), expected) << value;
  }
  ::unsetenv("TAVENOR_KERNEL_METHOD");
  EXPECT_EQ(kernel_method_from_environment(), Kernel_method::automatic);
  // If the variable was unset on entry, the unsetenv above has already put it back that way.
  if (saved) ::setenv("TAVENOR_KERNEL_METHOD", before.c_str(), 1);
}

// Matching does not trim: "matrix " with its trailing space gives automatic, not matrix.
TEST(KernelMemory, ReadsTheRequestedPathFromTheEnvironment) {
  const struct {
    const char* value;  // null: unset
    Kernel_memory expected;
  } cases[] = {
      {nullptr, Kernel_memory::automatic}, {"auto", Kernel_memory::automatic}, {"stream", Kernel_memory::stream},   {"matrix", Kernel_memory::matrix},
      {"Stream", Kernel_memory::automatic}, {"", Kernel_memory::automatic},    {"matrix ", Kernel_memory::automatic},
  };
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("TAVENOR_KERNEL_MEMORY", c.value, 1);
    else
      ::unsetenv("TAVENOR_KERNEL_MEMORY");
    EXPECT_EQ(kernel_memory_from_environment(), c.expected) << (c.value ? c.value : "unset");
  }
  ::unsetenv("TAVENOR_KERNEL_MEMORY");
}

// A whole number of bytes, as strtoull reads all of the value; anything else sets no cap.
TEST(ListMemory, ReadsTheCapOnTheCandidateListsFromTheEnvironment) {
  const struct {
    const char* value;  // null: unset
    // An optional keeps a cap of 0 bytes, from "0", apart from no cap at all.
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {nullptr, std::nullopt}, {"8000", 8000},        {"0", 0}, {" 100", 100}, {"", std::nullopt}, {"8k", std::nullopt},
      {"100 ", std::nullopt},  {"abc", std::nullopt},
  };
  // strtoull skips leading blanks, so " 100" gives 100, but it stops at the space in "100 " and at
  // the k in "8k"; those leftover characters void the value.
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("TAVENOR_LIST_MEMORY", c.value, 1);
    else
      ::unsetenv("TAVENOR_LIST_MEMORY");
    EXPECT_EQ(list_memory_from_environment(), c.expected) << (c.value ? c.value : "unset");
  }
  ::unsetenv("TAVENOR_LIST_MEMORY");
}

TEST(RunSettings, AllSettingsFromOneRead) {
  ::setenv("TAVENOR_KERNEL_METHOD", "dense", 1);
  ::setenv("TAVENOR_KERNEL_MEMORY", "stream", 1);
  ::setenv("TAVENOR_LIST_MEMORY", "30000", 1);
  // The variables are cleared before the checks, so the expected values can only come from what
  // this call stored in the struct.
  const Run_settings settings = settings_from_environment();
  ::unsetenv("TAVENOR_KERNEL_METHOD");
  ::unsetenv("TAVENOR_KERNEL_MEMORY");
  ::unsetenv("TAVENOR_LIST_MEMORY");
  EXPECT_EQ(settings.kernel_method, Kernel_method::dense);
  EXPECT_EQ(settings.kernel_memory, Kernel_memory::stream);
  EXPECT_EQ(settings.list_memory, std::optional<std::uint64_t>(30000));
  // A second call reads the environment afresh: had the first result been cached, dense, stream
  // and 30000 would reappear here.
  const Run_settings unset = settings_from_environment();
  EXPECT_EQ(unset.kernel_method, Kernel_method::automatic);
  EXPECT_EQ(unset.kernel_memory, Kernel_memory::automatic);
  EXPECT_EQ(unset.list_memory, std::nullopt);
}

}  // namespace
