#pragma once
// A test-only way to stop a run at a chosen moment, as a signal from a user or a batch
// scheduler would. TAVENOR_TEST_ONLY_SIGNAL="<where>:<number>" makes the process raise
// signal <number> on itself the first time it passes a point whose name contains <where>:
// the start of a long step (its progress label, or "random walk", "clustering") or a write to
// an output file (the file's name). Unset, as it is for every user, a point costs one load.
#include <string_view>

void test_signal_point(std::string_view where);
