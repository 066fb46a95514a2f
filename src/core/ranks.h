#pragma once
// The processes a run is shared between. The plain program is one process; the MPI build
// (src/mpi/, compiled only into tavenor-mpi) runs one per rank. The steps talk to the ranks
// only through this interface, handed down to them by the run, so nothing of the core library
// needs MPI.
//
// Every operation but rank(), size() and abort() is collective: all ranks call it, in the
// same order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The first byte of every word rank 0 broadcasts to the other ranks (the followers): the
// run's plan (wait, or join the -D step), then one task per shared look or step, then done.
enum class Rank_task : std::uint8_t { done, wait, join_kernel, permutations, scan, rows };

// A file all ranks write at once, each its own byte ranges: the kernel file, whose blocks of
// rows are formatted by different ranks.
class Shared_output {
 public:
  virtual ~Shared_output() = default;
  // Writes text at offset (collective; a rank with nothing to write passes empty text).
  // False when this rank's text did not all reach the file.
  virtual bool write_at(std::uint64_t offset, std::string_view text) = 0;
  // Syncs this rank's text to the disk and closes (collective), so that the file, once
  // renamed, holds its whole text after a crash too. False when either failed on this rank.
  virtual bool close() = 0;
};

class Ranks {
 public:
  virtual ~Ranks() = default;
  virtual int rank() const = 0;
  virtual int size() const = 0;
  // Whether the run streams the kernel whenever it can, whatever its size: tavenor-mpi does on
  // any number of ranks, so that one rank and many take the same path.
  virtual bool streams() const { return false; }
  // Root's bytes into every rank's bytes.
  virtual void broadcast(std::string& bytes, int root = 0) = 0;
  // Every rank's bytes, by rank.
  virtual std::vector<std::string> all_gather(std::string_view mine) = 0;
  virtual void barrier() = 0;
  // Moves bytes from rank `from` to rank `to` (both call it; no other rank does). The receiver's
  // bytes are replaced, keeping their capacity.
  virtual void pass(int from, int to, std::string& bytes) = 0;
  // Opens path (a file rank 0 has just created) for writing by all ranks; null on every rank
  // when any rank could not open it.
  virtual std::unique_ptr<Shared_output> open_shared(const std::string& path) = 0;
  // Removes path (a temporary file being written) should this rank end the job with abort().
  virtual void remove_on_abort(const std::string& path) = 0;
  // Ends every rank of the job with status, at once.
  [[noreturn]] virtual void abort(int status) = 0;
};

// The plain program: one rank, nothing to exchange.
class One_process_ranks final : public Ranks {
 public:
  int rank() const override { return 0; }
  int size() const override { return 1; }
  void broadcast(std::string&, int) override {}
  std::vector<std::string> all_gather(std::string_view mine) override { return {std::string(mine)}; }
  void barrier() override {}
  void pass(int, int, std::string&) override {}
  std::unique_ptr<Shared_output> open_shared(const std::string& path) override;
  void remove_on_abort(const std::string& path) override { temporary_ = path; }
  [[noreturn]] void abort(int status) override;

 private:
  std::string temporary_;
};

// Packing of fixed-size values into the bytes exchanged between ranks.
template <typename T>
void append_bytes(std::string& out, const T* values, std::size_t count) {
  out.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}
// Reads count values at at, advancing at; false (and nothing read) when the bytes run out.
template <typename T>
bool take_bytes(std::string_view bytes, std::size_t& at, T* values, std::size_t count) {
  const std::size_t size = count * sizeof(T);
  if (at > bytes.size() || bytes.size() - at < size) return false;
  if (size) __builtin_memcpy(values, bytes.data() + at, size);
  at += size;
  return true;
}

// A vector as its size, then its values.
template <typename T>
void pack_vector(const std::vector<T>& values, std::string& out) {
  const std::uint64_t size = values.size();
  append_bytes(out, &size, 1);
  append_bytes(out, values.data(), values.size());
}
template <typename T>
bool unpack_vector(std::string_view bytes, std::size_t& at, std::vector<T>& values) {
  std::uint64_t size = 0;
  if (!take_bytes(bytes, at, &size, 1) || at > bytes.size() || size > (bytes.size() - at) / sizeof(T)) return false;
  values.resize(static_cast<std::size_t>(size));
  return take_bytes(bytes, at, values.data(), values.size());
}
