#pragma once
// How much memory this process may still take, so the big matrix steps can pick a method
// that fits instead of being killed half-way.
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <utility>

// The smaller of the system's MemAvailable and the room left under the process's cgroup
// memory limit (v2 memory.max - memory.current, or v1 limit_in_bytes - usage_in_bytes), and
// the room under an address-space limit (ulimit -v).
// Empty when neither can be read. Thread-safe.
std::optional<std::uint64_t> available_memory_bytes();

// Whether `bytes` more can be allocated, keeping a margin for the rest of the process.
// True when nothing is known about the memory.
bool memory_fits(std::uint64_t bytes);

// Asks the kernel to back [data, data + bytes) with huge pages where it can. A fresh n x n
// matrix is otherwise filled one 4 KiB page fault at a time, which on some virtual machines
// costs more than the arithmetic. Advice only: nothing changes but speed.
void advise_huge_pages(void* data, std::size_t bytes);

// Allocator for big arrays that are written whole before they are read (the clustering's
// triangle of kernel rows): elements are left uninitialised, since a zeroing pass would only
// add a second sweep over gigabytes, and large blocks are 2 MiB aligned and offered to the
// kernel as huge pages (see advise_huge_pages).
template <class T>
struct Huge_page_allocator {
  using value_type = T;
  Huge_page_allocator() = default;
  template <class U>
  Huge_page_allocator(const Huge_page_allocator<U>&) noexcept {}
  T* allocate(std::size_t count);
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const Huge_page_allocator<U>&) const noexcept {
    return true;
  }
};

// Uninitialised bytes for Huge_page_allocator; large blocks 2 MiB aligned, advised huge.
// Throws std::bad_alloc.
void* allocate_huge_page_bytes(std::size_t bytes);

template <class T>
T* Huge_page_allocator<T>::allocate(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
  return static_cast<T*>(allocate_huge_page_bytes(count * sizeof(T)));
}
