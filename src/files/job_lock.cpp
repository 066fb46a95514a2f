#include "files/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "core/run_error.h"

namespace {

// The id the holder wrote, or empty when there is none yet (it is written just after the lock
// is taken).
std::string holder_of(int fd) {
  char text[32];
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return {};
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + got, pid);
  if (error != std::errc() || pid <= 0 || end == text) return {};
  return std::to_string(pid);
}

}  // namespace

std::string job_lock_name(const std::string& job) {
  const auto slash = job.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return job.substr(0, name) + "." + job.substr(name) + ".lock";
}

Job_lock lock_job(const std::string& job) {
  Job_lock lock;
  const std::string path = job_lock_name(job);
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return lock;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error != EWOULDBLOCK) {
        ::close(fd);
        return lock;
      }
      const std::string holder = holder_of(fd);
      ::close(fd);
      throw fail_stderr("Another Tavenor run" + (holder.empty() ? std::string() : " (process " + holder + ")") +
                        " is writing the files of job " + job +
                        " in this folder; this run stops and leaves them alone. Wait for it to end, or give this "
                        "run another job name with -j.\n");
    }
    // The holder before may have removed the file between the open and the lock: then this
    // lock is on a file nobody else will look at, and the name is tried again.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    lock.fd_ = fd;
    lock.path_ = path;
    return lock;
  }
}

Job_lock::~Job_lock() { release(); }

Job_lock::Job_lock(Job_lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Job_lock& Job_lock::operator=(Job_lock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void Job_lock::release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}
