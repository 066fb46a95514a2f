#include "mpi/mpi_ranks.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "core/stop.h"

namespace {

// Every collective first exchanges sizes with a non-blocking call waited for here, which is
// where a rank spends its time waiting for the others; the bytes then go with a blocking call.
//
// Waits for a request without spinning: a rank waiting for rank 0 (or for a slower rank)
// would otherwise keep a core busy that the working ranks' threads need. A stop request
// (rank 0 takes the signals) ends the wait: the rank waited for may be gone, as when the
// launcher stops the job after losing a rank, and the job ends anyway.
void wait_politely(MPI_Request& request) {
  long pause_ns = 20'000;
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return;
    throw_if_stop_requested();
    const timespec pause{0, pause_ns};
    ::nanosleep(&pause, nullptr);
    pause_ns = std::min(pause_ns * 2, 5'000'000L);
  }
}

// Bytes moved by one MPI call: counts are ints.
constexpr std::size_t chunk_bytes = std::size_t{1} << 30;
constexpr std::size_t write_bytes = std::size_t{1} << 20;

class Mpi_shared_output final : public Shared_output {
 public:
  explicit Mpi_shared_output(MPI_File file) : file_(file) {}
  // Not closed here: closing is collective, and a rank unwinding on its own would wait for
  // the others for ever. A rank that leaves a file open is ending the job anyway.
  ~Mpi_shared_output() override = default;
  bool write_at(std::uint64_t offset, std::string_view text) override {
    // Each rank writes its own bytes, in pieces: one write of a whole block (tens of MiB)
    // costs several times its copy in the kernel's page-cache allocation.
    bool ok = true;
    for (std::size_t from = 0; from < text.size() && ok; from += write_bytes) {
      const std::size_t size = std::min(write_bytes, text.size() - from);
      MPI_Status status;
      const int result = MPI_File_write_at(file_, static_cast<MPI_Offset>(offset + from), text.data() + from,
                                           static_cast<int>(size), MPI_CHAR, &status);
      int count = 0;
      ok = result == MPI_SUCCESS && MPI_Get_count(&status, MPI_CHAR, &count) == MPI_SUCCESS &&
           static_cast<std::size_t>(count) == size;
    }
    return ok;
  }
  bool close() override {
    if (file_ == MPI_FILE_NULL) return false;
    const bool synced = MPI_File_sync(file_) == MPI_SUCCESS;
    return MPI_File_close(&file_) == MPI_SUCCESS && synced;
  }

 private:
  MPI_File file_;
};

}  // namespace

Mpi_ranks::Mpi_ranks() {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

void Mpi_ranks::broadcast(std::string& bytes, int root) {
  std::uint64_t size = bytes.size();
  MPI_Request request;
  MPI_Ibcast(&size, 1, MPI_UINT64_T, root, MPI_COMM_WORLD, &request);
  wait_politely(request);
  bytes.resize(static_cast<std::size_t>(size));
  // The bytes themselves with a blocking call: every rank is there by now, and a
  // non-blocking one moves a large message only while it is being tested.
  for (std::size_t from = 0; from < bytes.size(); from += chunk_bytes) {
    const std::size_t count = std::min(chunk_bytes, bytes.size() - from);
    MPI_Bcast(bytes.data() + from, static_cast<int>(count), MPI_CHAR, root, MPI_COMM_WORLD);
  }
}

std::vector<std::string> Mpi_ranks::all_gather(std::string_view mine) {
  std::vector<std::uint64_t> sizes(static_cast<std::size_t>(size_));
  std::uint64_t my_size = mine.size();
  MPI_Request request;
  MPI_Iallgather(&my_size, 1, MPI_UINT64_T, sizes.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD, &request);
  wait_politely(request);
  std::vector<std::string> all(sizes.size());
  std::uint64_t total = 0;
  for (auto size : sizes) total += size;
  if (total < INT_MAX) {
    std::vector<int> counts(sizes.size()), displacements(sizes.size());
    std::string joined(static_cast<std::size_t>(total), '\0');
    int at = 0;
    for (std::size_t r = 0; r < sizes.size(); ++r) {
      counts[r] = static_cast<int>(sizes[r]);
      displacements[r] = at;
      at += counts[r];
    }
    MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_CHAR, joined.data(), counts.data(),
                   displacements.data(), MPI_CHAR, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < sizes.size(); ++r)
      all[r] = joined.substr(static_cast<std::size_t>(displacements[r]), static_cast<std::size_t>(counts[r]));
    return all;
  }
  // Past what one call can count: each rank's bytes broadcast in turn.
  for (int r = 0; r < size_; ++r) {
    if (r == rank_) all[static_cast<std::size_t>(r)] = std::string(mine);
    broadcast(all[static_cast<std::size_t>(r)], r);
  }
  return all;
}

void Mpi_ranks::pass(int from, int to, std::string& bytes) {
  constexpr int size_tag = 1, bytes_tag = 2;
  MPI_Request request;
  std::uint64_t size = bytes.size();
  if (rank_ == from) {
    MPI_Isend(&size, 1, MPI_UINT64_T, to, size_tag, MPI_COMM_WORLD, &request);
    wait_politely(request);
    for (std::size_t at = 0; at < bytes.size(); at += chunk_bytes) {
      MPI_Isend(bytes.data() + at, static_cast<int>(std::min(chunk_bytes, bytes.size() - at)), MPI_CHAR, to, bytes_tag,
                MPI_COMM_WORLD, &request);
      wait_politely(request);
    }
  } else if (rank_ == to) {
    MPI_Irecv(&size, 1, MPI_UINT64_T, from, size_tag, MPI_COMM_WORLD, &request);
    wait_politely(request);
    bytes.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < bytes.size(); at += chunk_bytes)
      MPI_Recv(bytes.data() + at, static_cast<int>(std::min(chunk_bytes, bytes.size() - at)), MPI_CHAR, from,
               bytes_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
}

void Mpi_ranks::barrier() {
  MPI_Request request;
  MPI_Ibarrier(MPI_COMM_WORLD, &request);
  wait_politely(request);
}

std::unique_ptr<Shared_output> Mpi_ranks::open_shared(const std::string& path) {
  MPI_File file = MPI_FILE_NULL;
  const int result =
      MPI_File_open(MPI_COMM_WORLD, path.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL, &file);
  int opened = result == MPI_SUCCESS ? 1 : 0, everywhere = 0;
  MPI_Allreduce(&opened, &everywhere, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (!everywhere) {
    if (file != MPI_FILE_NULL) MPI_File_close(&file);
    return nullptr;
  }
  return std::make_unique<Mpi_shared_output>(file);
}

void Mpi_ranks::abort(int status) {
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  std::fflush(nullptr);
  MPI_Abort(MPI_COMM_WORLD, status);
  std::_Exit(status);
}
