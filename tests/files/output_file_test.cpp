// Output files are written under a temporary name and renamed when whole: a file from an
// earlier run stays until the new one is complete, a file given up leaves nothing behind, and
// a name that cannot be written fails as a plain open would, before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/stop.h"
#include "test_support.h"
#include "files/output_file.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::Scratch_dir;
using test_support::write_file;

// Every entry of dir, so that a test sees any file left over.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, TemporaryNameSitsBesideTheFile) {
  EXPECT_EQ(temporary_name("run_neighborhood.txt"), ".run_neighborhood.txt.partial");
  EXPECT_EQ(temporary_name("out/run_genes_30_0.1.txt"), "out/.run_genes_30_0.1.txt.partial");
  EXPECT_EQ(temporary_name("/a/b/c.txt"), "/a/b/.c.txt.partial");
}

TEST(OutputFile, AnEarlierFileStaysUntilTheNewOneIsWhole) {
  const Scratch_dir dir;
  const fs::path path = dir / "run_x.txt";
  write_file(path, "earlier\n");
  {
    Output_file file(path.string());
    ASSERT_TRUE(file.is_open());
    file.write("new ");
    file.flush();
    EXPECT_EQ(read_file(path), "earlier\n");
    EXPECT_EQ(read_file(dir / ".run_x.txt.partial"), "new ");
    file.write("text\n");
    EXPECT_TRUE(file.close());
  }
  EXPECT_EQ(read_file(path), "new text\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"run_x.txt"});
}

TEST(OutputFile, AFileNeverClosedIsGivenUp) {
  const Scratch_dir dir;
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "no earlier file");
    if (earlier) write_file(dir / "run_x.txt", "earlier\n");
    {
      Output_file file((dir / "run_x.txt").string());
      ASSERT_TRUE(file.is_open());
      file.write("half of it");
    }
    EXPECT_EQ(entries(dir.path()), earlier ? std::vector<std::string>{"run_x.txt"} : std::vector<std::string>{});
    if (earlier) {
      EXPECT_EQ(read_file(dir / "run_x.txt"), "earlier\n");
    }
  }
}

TEST(OutputFile, AStopRequestGivesUpTheFileAtItsClose) {
  const Scratch_dir dir;
  write_file(dir / "run_x.txt", "earlier\n");
  Output_file file((dir / "run_x.txt").string());
  ASSERT_TRUE(file.is_open());
  file.write("whole text\n");
  request_stop(15);
  try {
    file.close();
    ADD_FAILURE() << "the close went on after a stop request";
  } catch (const Stop_requested& stop) {
    EXPECT_EQ(stop.signal_number, 15);
  }
  clear_stop_request();
  EXPECT_EQ(read_file(dir / "run_x.txt"), "earlier\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"run_x.txt"});
}

// Names that cannot be written fail to open, as with a plain truncating open, and nothing is
// changed or left: not the directory, not the earlier text, no temporary file.
TEST(OutputFile, NamesThatCannotBeWrittenFailBeforeAnythingIsWritten) {
  const Scratch_dir dir;
  struct Case {
    const char* name;
    std::function<std::string()> make;  // returns the path to open
    bool needs_non_root;
  };
  const std::vector<Case> cases = {
      {"a directory",
       [&] {
         fs::create_directories(dir / "a_dir.txt");
         return (dir / "a_dir.txt").string();
       },
       false},
      {"a missing folder", [&] { return (dir / "missing" / "x.txt").string(); }, false},
      {"a file used as a folder",
       [&] {
         write_file(dir / "plain", "plain\n");
         return (dir / "plain" / "x.txt").string();
       },
       false},
      {"a read-only file",
       [&] {
         write_file(dir / "read_only.txt", "earlier\n");
         fs::permissions(dir / "read_only.txt", fs::perms::owner_read);
         return (dir / "read_only.txt").string();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_non_root && ::geteuid() == 0) continue;  // root may write any file
    const std::string path = c.make();
    const auto made = entries(dir.path());
    EXPECT_EQ(write_whole_file(path, "text\n"), Write_status::cannot_open);
    EXPECT_EQ(entries(dir.path()), made);
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read_file(path), "earlier\n");
    } else if (fs::is_directory(path)) {
      EXPECT_TRUE(fs::is_empty(path));
    }
  }
}

// A device, a pipe or a link cannot be renamed onto: written in place, as before.
TEST(OutputFile, LinksAndDevicesAreWrittenInPlace) {
  const Scratch_dir dir;
  EXPECT_EQ(write_whole_file("/dev/null", "text\n"), Write_status::written);
  EXPECT_FALSE(fs::exists("/dev/.null.partial"));

  write_file(dir / "target.txt", "earlier\n");
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  EXPECT_EQ(write_whole_file((dir / "link.txt").string(), "through the link\n"), Write_status::written);
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_file(dir / "target.txt"), "through the link\n");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"link.txt", "target.txt"}));
}

TEST(OutputFile, ARewrittenFileKeepsItsPermissions) {
  const Scratch_dir dir;
  write_file(dir / "run_x.txt", "earlier\n");
  fs::permissions(dir / "run_x.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(write_whole_file((dir / "run_x.txt").string(), "new\n"), Write_status::written);
  EXPECT_EQ(fs::status(dir / "run_x.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(OutputFile, OnlyTheFilesOwnTemporaryIsRemovedAsStale) {
  const Scratch_dir dir;
  write_file(dir / ".run_x.txt.partial", "left by a killed run");
  write_file(dir / ".run_y.txt.partial", "another file's");
  write_file(dir / "run_x.txt", "earlier\n");
  fs::create_directories(dir / ".run_z.txt.partial");  // not a file this program writes
  remove_stale_temporary((dir / "run_x.txt").string());
  remove_stale_temporary((dir / "run_z.txt").string());
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".run_y.txt.partial", ".run_z.txt.partial", "run_x.txt"}));
}

}  // namespace
