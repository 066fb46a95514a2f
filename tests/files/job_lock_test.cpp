/*
 * Checks the lock that lets one run at a time write the files of a job. A job is given as a path
 * inside a scratch folder, and job_lock_name tells which file stands for its lock. The lock lasts
 * as long as its Job_lock object, so the inner blocks end one on purpose and the checks after them
 * look at what is left. A job already locked ends in a Run_exit, while a place where no lock file
 * can be made gives an object that is not held.
 */
#include "files/job_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/run_error.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::Scratch_dir;
using test_support::write_file;

// If the lock is granted after all, the returned object dies with the statement, and "no error"
// makes the caller's check fail.
std::string message_of_second_lock(const std::string& job) {
  try {
    lock_job(job);
  } catch (const Run_exit& exit) {
    EXPECT_EQ(exit.status, 255);
    EXPECT_EQ(exit.stream, Out_stream::standard_error);
    return exit.message;
  }
  return "no error";
}

TEST(JobLock, NamesTheLockFileBesideTheFiles) {
  EXPECT_EQ(job_lock_name("run"), ".run.lock");
  EXPECT_EQ(job_lock_name("out/run"), "out/.run.lock");
  EXPECT_EQ(job_lock_name("/data/out/2024-01-01"), "/data/out/.2024-01-01.lock");
}

// Locks taken through two openings conflict in one process as in two.
TEST(JobLock, ATakenLockStopsTheSameJobOnlyAndGoesWithItsHolder) {
  Scratch_dir dir;
  const std::string job = (dir / "run").string();
  {
    const Job_lock lock = lock_job(job);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(read_file(job_lock_name(job)), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(message_of_second_lock(job),
              "Another Tavenor run (process " + std::to_string(::getpid()) + ") is writing the files of job " + job +
                  " in this folder; this run stops and leaves them alone. Wait for it to end, or give this run "
                  "another job name with -j.\n");
    // Another job, or a job whose name starts the same, is not held.
    EXPECT_TRUE(lock_job((dir / "other").string()).held());
    EXPECT_TRUE(lock_job(job + "_2").held());
  }
  EXPECT_FALSE(fs::exists(job_lock_name(job)));
  EXPECT_TRUE(lock_job(job).held());
}

// A run killed outright leaves its lock file, but not its lock.
TEST(JobLock, ALeftLockFileIsTakenAtOnce) {
  Scratch_dir dir;
  const std::string job = (dir / "run").string();
  write_file(job_lock_name(job), "999999999\n");
  const Job_lock lock = lock_job(job);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(read_file(job_lock_name(job)), std::to_string(::getpid()) + "\n");
}

TEST(JobLock, WhereNoLockFileCanBeMadeTheRunGoesOnWithout) {
  Scratch_dir dir;
  EXPECT_FALSE(lock_job((dir / "missing" / "run").string()).held());
  // A folder already has the lock file's name, so no file can be opened for writing there.
  fs::create_directories(dir / "lock_is_a_folder" / ".run.lock");
  EXPECT_FALSE(lock_job((dir / "lock_is_a_folder" / "run").string()).held());
  // Root is not bound by permission bits, so mode 0555 would not keep it from making the file.
  if (::geteuid() != 0) {
    fs::create_directories(dir / "read_only");
    ::chmod((dir / "read_only").c_str(), 0555);
    EXPECT_FALSE(lock_job((dir / "read_only" / "run").string()).held());
    ::chmod((dir / "read_only").c_str(), 0755);
  }
}

TEST(JobLock, MovedLocksKeepTheirFile) {
  Scratch_dir dir;
  const std::string job = (dir / "run").string();
  Job_lock outer;
  {
    Job_lock inner = lock_job(job);
    // The moved-from inner is destroyed at the end of this block and must then neither unlock nor
    // remove the file.
    outer = std::move(inner);
  }
  EXPECT_TRUE(outer.held());
  EXPECT_TRUE(fs::exists(job_lock_name(job)));
  EXPECT_NE(message_of_second_lock(job), "no error");
}

}  // namespace
