// Keeping a file's previous bytes.
#include "runtime/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/testenv.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BackupFile, CopiesTheBytesIntoAPrivateDirectoryItMakes) {
  testenv::TempDir tmp;
  const std::string bytes = std::string("{\"a\": 1}\n// note\0\xff", 18);
  const std::string source = tmp.File("real/p.json", bytes, 0644);
  const std::string link = tmp.Link("p.json", source);
  const std::string dir = tmp.At("state/app/backups");

  const Result<std::string> made = BackupFile(link, dir, "p.1.json", "p.", 10);
  ASSERT_TRUE(made.Ok()) << made.Err().message;
  EXPECT_EQ(made.Value(), dir + "/p.1.json");
  EXPECT_EQ(testenv::ReadFile(made.Value()), bytes) << "the link's target, byte for byte";
  EXPECT_EQ(modeOf(made.Value()), 0600u);
  EXPECT_EQ(modeOf(tmp.At("state")), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(testenv::ReadFile(source), bytes) << "the original is untouched";

  // An existing directory keeps its mode; a name already taken is never replaced.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const Result<std::string> again = BackupFile(source, dir, "p.1.json", "p.", 10);
  ASSERT_FALSE(again.Ok());
  EXPECT_EQ(again.Err().message, "open " + dir + "/p.1.json: file exists");
  EXPECT_EQ(testenv::ReadFile(dir + "/p.1.json"), bytes);
  EXPECT_EQ(modeOf(dir), 0750u);
}

TEST(BackupFile, PrunesTheFamilyToTheNewestAndLeavesOtherFilesAlone) {
  testenv::TempDir tmp;
  const std::string source = tmp.File("p.json", "new");
  const std::string dir = tmp.Dir("backups");
  for (int i = 10; i < 22; ++i)
    tmp.File("backups/p." + std::to_string(i) + ".json", "old " + std::to_string(i));
  tmp.File("backups/other.json", "not ours");
  // A name that sorts before the others (a clock set back): the copy still stays.
  const Result<std::string> made = BackupFile(source, dir, "p.05.json", "p.", 10);
  ASSERT_TRUE(made.Ok()) << made.Err().message;
  EXPECT_EQ(namesIn(dir),
            (std::vector<std::string>{"other.json", "p.05.json", "p.13.json", "p.14.json",
                                      "p.15.json", "p.16.json", "p.17.json", "p.18.json",
                                      "p.19.json", "p.20.json", "p.21.json"}));

  const Result<std::string> newest = BackupFile(source, dir, "p.30.json", "p.", 10);
  ASSERT_TRUE(newest.Ok());
  EXPECT_EQ(namesIn(dir).size(), 11u);
  EXPECT_FALSE(fs::exists(dir + "/p.05.json")) << "the oldest by name goes first";
  EXPECT_EQ(testenv::ReadFile(dir + "/p.21.json"), "old 21");
  EXPECT_EQ(testenv::ReadFile(dir + "/other.json"), "not ours");
}

TEST(BackupFile, FailuresLeaveNoCopy) {
  testenv::TempDir tmp;
  const std::string dir = tmp.At("backups");
  struct Case {
    const char* name;
    std::string source;
    std::string wantError;
  };
  const std::string pipe = tmp.At("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string blocker = tmp.File("blocker", "a file where a directory should be");
  const Case cases[] = {
      {"missing", tmp.At("none.json"),
       "open " + tmp.At("none.json") + ": no such file or directory"},
      {"dangling link", tmp.Link("dangling.json", tmp.At("gone.json")),
       "open " + tmp.At("dangling.json") + ": no such file or directory"},
      {"a pipe, which must not hang", pipe, "open " + pipe + ": not a regular file"},
  };
  for (const Case& c : cases) {
    const Result<std::string> made = BackupFile(c.source, dir, "p.1.json", "p.", 10);
    ASSERT_FALSE(made.Ok()) << c.name;
    EXPECT_EQ(made.Err().message, c.wantError) << c.name;
    EXPECT_FALSE(fs::exists(dir)) << c.name << ": nothing read, nothing made";
  }
  const std::string source = tmp.File("p.json", "x");
  const Result<std::string> blocked =
      BackupFile(source, blocker + "/backups", "p.1.json", "p.", 10);
  ASSERT_FALSE(blocked.Ok());
  EXPECT_EQ(blocked.Err().message, "mkdir " + blocker + "/backups: not a directory");
  if (::geteuid() != 0) {
    const std::string locked = tmp.Dir("locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const Result<std::string> denied = BackupFile(source, locked, "p.1.json", "p.", 10);
    ASSERT_FALSE(denied.Ok());
    EXPECT_EQ(denied.Err().message, "open " + locked + "/p.1.json: permission denied");
    EXPECT_TRUE(fs::is_empty(locked));
    fs::permissions(locked, fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace rt
