#pragma once
// An exclusive lock on a job's files in their folder, so two runs with the same job name never
// rename, remove or cut each other's files. It is a lock file, ".JOB.lock" beside the files,
// held with flock: the system releases it when the process ends, however it ends, so a run
// killed with kill -9 leaves no stale lock, only the file, which the next run takes at once.
// The file holds the holder's process id, for the message of a run that finds it taken.
#include <string>

class Job_lock {
 public:
  // Holds nothing.
  Job_lock() = default;
  // Removes the lock file (while still holding it, so a run waiting for it sees it go and
  // makes a new one) and releases the lock.
  ~Job_lock();
  Job_lock(Job_lock&& other) noexcept;
  Job_lock& operator=(Job_lock&& other) noexcept;
  Job_lock(const Job_lock&) = delete;
  Job_lock& operator=(const Job_lock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  friend Job_lock lock_job(const std::string& job);
  void release();

  int fd_ = -1;
  std::string path_;
};

// The lock file of job (the job name, with a folder in front when the files go elsewhere):
// ".NAME.lock" beside the files.
std::string job_lock_name(const std::string& job);

// Takes the lock of job without waiting. When another process holds it, throws Run_exit
// (status 255, on standard error) saying so, with that process's id when known, having changed
// nothing. Where no lock file can be made (a folder that cannot be written, a file system
// without locks), returns a Job_lock that holds nothing: the run goes on as it would without
// one, and its writers report what they cannot write.
Job_lock lock_job(const std::string& job);
