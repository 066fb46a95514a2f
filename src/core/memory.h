#pragma once
// How much memory this process may still take, so the big matrix steps can pick a method
// that fits instead of being killed half-way.
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>

// The smaller of the system's MemAvailable and the room left under the process's cgroup
// memory limit (v2 memory.max - memory.current, or v1 limit_in_bytes - usage_in_bytes), and
// the room under an address-space limit (ulimit -v).
// Empty when neither can be read. Thread-safe.
std::optional<std::uint64_t> available_memory_bytes();

// Whether `bytes` more can be allocated, keeping a margin for the rest of the process.
// True when nothing is known about the memory.
bool memory_fits(std::uint64_t bytes);

// The same against a given amount of available memory (empty: unknown). Pure.
bool memory_fits(std::uint64_t bytes, std::optional<std::uint64_t> available);

// Bytes the candidate lists may take now: the available memory less the margin memory_fits
// keeps (5% and 64 MiB), no limit when nothing is known, and no more than cap when given
// (TAVENOR_LIST_MEMORY in a run, core/settings.h). Thread-safe.
std::uint64_t list_room_bytes(std::optional<std::uint64_t> cap);

// The words of the run's memory messages, written here once.
// "%.1f GiB" of bytes.
std::string gib_text(double bytes);
// The sizes of a run that holds matrices: "a network of N genes needs X GiB for each N x N
// matrix and about Y GiB in all for this <what>" (peak_bytes at its peak).
std::string matrix_memory_text(std::size_t genes, double peak_bytes, const std::string& what);
// The warning before a run that may not fit: "Warning: a network of N genes needs about
// <need> of memory in this run, but only <available> is available; the run may fail.\n".
std::string memory_warning(std::size_t genes, const std::string& need, const std::string& available);
// What a run that could not get its memory says at its end.
inline constexpr const char* out_of_memory_message = "Tavenor ran out of memory.\n";

// How a run holds its kernel: whole as one n x n matrix, or streamed a block of rows at a
// time and never held (propagation/kernel_memory.h chooses; automatic is a request only).
enum class Kernel_memory { automatic, matrix, stream };

// Asks the kernel to back [data, data + bytes) with huge pages where it can. A fresh n x n
// matrix is otherwise filled one 4 KiB page fault at a time, which on some virtual machines
// costs more than the arithmetic. Advice only: nothing changes but speed.
void advise_huge_pages(void* data, std::size_t bytes);
