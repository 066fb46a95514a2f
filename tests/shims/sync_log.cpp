// A library preloaded into the program (LD_PRELOAD) by the durability test: it passes every
// fsync, fdatasync and rename on to the system and first appends a line to the file named by
// TAVENOR_SYNC_LOG, "fsync PATH" (the synced descriptor's path) or "rename FROM TO", so the
// test can check what reached the disk before each name did. Not part of the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// One write per line, with O_APPEND: lines from several threads never mix.
void log_line(const std::string& line) {
  const char* path = std::getenv("TAVENOR_SYNC_LOG");
  if (!path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::string path_of(int fd) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string("?");
}

}  // namespace

extern "C" {

int fsync(int fd) {
  log_line("fsync " + path_of(fd) + "\n");
  static const auto real = next<int (*)(int)>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  log_line("fsync " + path_of(fd) + "\n");
  static const auto real = next<int (*)(int)>("fdatasync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  char where[PATH_MAX];
  const std::string folder = ::getcwd(where, sizeof where) ? std::string(where) + "/" : std::string();
  const auto absolute = [&](const char* path) { return path[0] == '/' ? std::string(path) : folder + path; };
  log_line("rename " + absolute(from) + " " + absolute(to) + "\n");
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

}  // extern "C"
