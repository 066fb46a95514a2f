#pragma once
// The environment settings of the program (core/settings.h), read here once per run and
// nowhere else in the library. docs/reference/environment.md lists them; they are knobs for
// tests and benchmarks, and no output depends on them but through the path a run takes.
#include "core/settings.h"

// The path TAVENOR_KERNEL_METHOD asks for: "expansion", "dense", or automatic for "auto",
// an unset variable or any other value.
Kernel_method kernel_method_from_environment();

// The way TAVENOR_KERNEL_MEMORY asks for: "stream", "matrix", or automatic for "auto", an
// unset variable or any other value.
Kernel_memory kernel_memory_from_environment();

// The cap TAVENOR_LIST_MEMORY puts on the candidate lists' room (core/memory.h's
// list_room_bytes): a whole number of bytes, all digits; none when unset or anything else.
std::optional<std::uint64_t> list_memory_from_environment();

// All of them, as the run context takes them.
Run_settings settings_from_environment();
