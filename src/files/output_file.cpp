#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/stop.h"
#include "core/test_hook.h"

std::string temporary_name(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".partial";
}

void remove_stale_temporary(const std::string& path) {
  const std::string temporary = temporary_name(path);
  struct stat info {};
  // Only a regular file: anything else under that name is not one this program left.
  if (::lstat(temporary.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(temporary.c_str());
}

void sync_folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Output_file::Output_file(std::string path) : path_(std::move(path)) {
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      // Opened for writing without truncation and closed again: a file that cannot be written
      // fails here as it would have with truncation, and keeps its text.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return;
      ::close(fd);
      open_temporary(info.st_mode & 07777, true);
    }
  } else if (errno == ENOENT) {
    open_temporary(0666, false);
  }
  // In place: a link, device, pipe or directory, or a folder that takes no temporary file (a
  // name too long with the extra characters, say). The open fails here where it must.
  if (!file_) {
    temporary_.clear();
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) return;
    struct stat opened {};
    regular_ = ::fstat(::fileno(file_), &opened) == 0 && S_ISREG(opened.st_mode);
  }
}

void Output_file::open_temporary(unsigned mode, bool set_mode) {
  const std::string temporary = temporary_name(path_);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return;
  struct stat info {};
  // Only a file of its own: anything else under that name (a fifo left there) is not used.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  // The replaced file keeps its permissions, as it would when truncated.
  if (set_mode) ::fchmod(fd, static_cast<mode_t>(mode));
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return;
  }
  temporary_ = temporary;
  regular_ = true;
}

Output_file::~Output_file() {
  if (!file_) return;
  if (temporary_.empty())
    close();
  else
    give_up();
}

void Output_file::give_up() {
  std::fclose(file_);
  file_ = nullptr;
  ::unlink(temporary_.c_str());
}

bool Output_file::write(std::string_view text) {
  if (!file_ || failed_) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
  test_signal_point(path_);
  return !failed_;
}

bool Output_file::flush() {
  if (!file_ || failed_) return false;
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

bool Output_file::close() {
  if (!file_) return false;
  if (!temporary_.empty() && stop_requested()) {
    give_up();
    throw_if_stop_requested();
  }
  // The text reaches the disk before the name does, so that after a crash the name never
  // stands over text that was lost on the way.
  if (regular_ && !failed_ && (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (!temporary_.empty()) {
    if (!failed_ && ::rename(temporary_.c_str(), path_.c_str()) != 0) failed_ = true;
    if (failed_) ::unlink(temporary_.c_str());
    if (!failed_) sync_folder_of(path_);
    return !failed_;
  }
  // A device such as /dev/full is never removed: only what this run made can go.
  if (failed_ && regular_) ::unlink(path_.c_str());
  return !failed_;
}

Write_status write_whole_file(const std::string& path, std::string_view text) {
  Output_file file(path);
  if (!file.is_open()) return Write_status::cannot_open;
  file.write(text);
  return file.close() ? Write_status::written : Write_status::write_failed;
}
