/*
 * Moves byte strings between ranks by exchanging sizes first; broadcast, all_gather, barrier and
 * open_shared are collective, so every rank must call them in the same order.
 */
#pragma once
// The ranks of an MPI job (MPI_COMM_WORLD). Compiled only into tavenor-mpi.
#include <mpi.h>

#include "core/ranks.h"

class Mpi_ranks final : public Ranks {
 public:
  // After MPI_Init.
  Mpi_ranks();
  int rank() const override { return rank_; }
  int size() const override { return size_; }
  bool streams() const override { return true; }
  void broadcast(std::string& bytes, int root) override;
  std::vector<std::string> all_gather(std::string_view mine) override;
  void barrier() override;
  void pass(int from, int to, std::string& bytes) override;
  std::unique_ptr<Shared_output> open_shared(const std::string& path) override;
  // Keeps one path only: a later call replaces it, and an empty path leaves abort nothing to
  // delete.
  void remove_on_abort(const std::string& path) override { temporary_ = path; }
  [[noreturn]] void abort(int status) override;

 private:
  int rank_ = 0;
  int size_ = 1;
  std::string temporary_;
};
