#pragma once
// Helpers shared by the tests: scratch directories, small files, and running the built
// program as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The regular files in dir, byte for byte, keyed by name; hidden ones (a lock, a temporary
// file) left out.
inline std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The files a job wrote in dir, name (without the job) to contents.
inline std::map<std::string, std::string> job_files(const fs::path& dir, const std::string& job) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(job + "_", 0) == 0) files[name.substr(job.size())] = read_file(entry.path());
  }
  return files;
}

// A fresh directory under the system temp folder, removed when the test ends.
class Scratch_dir {
 public:
  Scratch_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "tavenor_";
    if (info) name += std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Writes a file in the directory and returns its full path as a string.
  std::string file(const std::string& name, const std::string& text) const {
    write_file(path_ / name, text);
    return (path_ / name).string();
  }

 private:
  fs::path path_;
};

// While it lives, the program's memory query answers `value` (bytes, or "throw" to fail), through
// its test-only variable TAVENOR_TEST_AVAILABLE_MEMORY.
class Available_memory_stand_in {
 public:
  explicit Available_memory_stand_in(const std::string& value) {
    ::setenv("TAVENOR_TEST_AVAILABLE_MEMORY", value.c_str(), 1);
  }
  ~Available_memory_stand_in() { ::unsetenv("TAVENOR_TEST_AVAILABLE_MEMORY"); }
  Available_memory_stand_in(const Available_memory_stand_in&) = delete;
  Available_memory_stand_in& operator=(const Available_memory_stand_in&) = delete;
};

struct Run_result {
  int status = -1;
  std::string out;
  std::string err;    // without the "note: " lines, which the tests of notes read in notes
  std::string notes;  // the "note: " lines of standard error, in order
};

// Splits the "note: " lines off a captured standard error.
inline void split_notes(Run_result& result) {
  std::string kept, notes;
  std::size_t at = 0;
  while (at < result.err.size()) {
    std::size_t end = result.err.find('\n', at);
    end = end == std::string::npos ? result.err.size() : end + 1;
    const std::string_view line(result.err.data() + at, end - at);
    (line.substr(0, 6) == "note: " ? notes : kept) += line;
    at = end;
  }
  result.err = std::move(kept);
  result.notes = std::move(notes);
}

inline std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Runs the built tavenor binary with args in directory dir and captures both streams.
// extra_env is prepended to the command (e.g. "OMP_NUM_THREADS=1"); standard error may be sent
// to a given device (a terminal) instead, and is then not captured. The streams are captured
// in files in capture_dir (dir by default).
inline Run_result run_tavenor(const fs::path& dir, const std::vector<std::string>& args,
                              const std::string& extra_env = "", const std::string& err_device = "",
                              const fs::path& capture_dir = {}) {
  const fs::path capture = capture_dir.empty() ? dir : capture_dir;
  fs::path out = capture / ".stdout", err = err_device.empty() ? capture / ".stderr" : fs::path(err_device);
  std::string command = "cd " + shell_quote(dir.string()) + " && " + extra_env + " " +
                        shell_quote(TAVENOR_BINARY);
  for (const auto& arg : args) {
    command += ' ';
    command += shell_quote(arg);
  }
  command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) + " </dev/null";
  int raw = std::system(command.c_str());
  Run_result result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(out);
  fs::remove(out);
  if (err_device.empty()) {
    result.err = read_file(err);
    fs::remove(err);
    split_notes(result);
  }
  return result;
}

// The built tavenor binary started in the background in dir, as run_tavenor runs it, its
// streams captured in capture_dir. Its process id is the program's own, for signals. A run
// still going when the object goes is killed.
class Background_run {
 public:
  Background_run(const fs::path& dir, const std::vector<std::string>& args, const std::string& extra_env,
                 const fs::path& capture_dir)
      : out_(capture_dir / ".background_stdout"), err_(capture_dir / ".background_stderr") {
    std::string command = "cd " + shell_quote(dir.string()) + " && exec env " + extra_env + " " +
                          shell_quote(TAVENOR_BINARY);
    for (const auto& arg : args) command += " " + shell_quote(arg);
    command += " >" + shell_quote(out_.string()) + " 2>" + shell_quote(err_.string()) + " </dev/null";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Background_run() {
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Background_run(const Background_run&) = delete;
  Background_run& operator=(const Background_run&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until the program has stopped itself (a SIGSTOP from its test hook); false when it
  // ended instead.
  bool wait_until_stopped() {
    if (::waitpid(pid_, &status_, WUNTRACED) != pid_) return false;
    if (WIFSTOPPED(status_)) return true;
    ended_ = true;
    return false;
  }

  // Waits at most seconds for the run to end by itself (a guard against a hang, not a timing):
  // true when it ended.
  bool wait_for_end(int seconds) {
    for (int waited = 0; !ended_ && waited < seconds * 100; ++waited) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_ && !WIFSTOPPED(status_)) ended_ = true;
      if (!ended_) ::usleep(10000);
    }
    return ended_;
  }

  // Lets a stopped run go on and waits for its end: the shell's status (128 + N for a signal).
  Run_result finish() {
    while (!ended_) {
      ::kill(pid_, SIGCONT);
      if (::waitpid(pid_, &status_, 0) != pid_) break;
      ended_ = !WIFSTOPPED(status_);
    }
    ended_ = true;
    Run_result result;
    result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    result.out = read_file(out_);
    result.err = read_file(err_);
    fs::remove(out_);
    fs::remove(err_);
    return result;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

}  // namespace test_support
