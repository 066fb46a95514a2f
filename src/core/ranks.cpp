/*
 * Writes a one-process run's shared file with POSIX calls; the writer open_shared returns owns the
 * descriptor until close() or destruction.
 */
#include "core/ranks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

class Posix_shared_output final : public Shared_output {
 public:
  explicit Posix_shared_output(int fd) : fd_(fd) {}
  ~Posix_shared_output() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write_at(std::uint64_t offset, std::string_view text) override {
    while (!text.empty()) {
      // pwrite may take only part: 4 of 10 bytes written at offset 100 leave 6 for offset 104.
      const ssize_t written = ::pwrite(fd_, text.data(), text.size(), static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(written));
      offset += static_cast<std::uint64_t>(written);
    }
    return true;
  }
  bool close() override {
    const int fd = fd_;
    // Cleared first, so that neither a second close() nor the destructor closes a number reused
    // since.
    fd_ = -1;
    // Synced first, so the file holds its text once renamed (see Shared_output::close).
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // Tested before synced, so the descriptor is released even when fsync failed.
    return ::close(fd) == 0 && synced;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Shared_output> One_process_ranks::open_shared(const std::string& path) {
  // Without O_CREAT, a missing file is a failure.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<Posix_shared_output>(fd);
}

void One_process_ranks::abort(int status) {
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  // _Exit need not flush stdio buffers.
  std::fflush(nullptr);
  std::_Exit(status);
}
