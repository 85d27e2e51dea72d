// The identity that tells that a file was changed.
#include "runtime/fileid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/testenv.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, TellsEveryKindOfChange) {
  testenv::TempDir tmp;
  const std::string path = tmp.File("p.json", "{}");
  const FileIdentity first = IdentityOf(path);
  ASSERT_TRUE(first.exists);
  EXPECT_EQ(IdentityOf(path), first) << "unchanged";
  EXPECT_EQ(IdentityOf(tmp.Link("link.json", path)), first) << "a link is its target";

  // Another editor's save: a new file renamed over it, even of the same size.
  tmp.File("new.json", "[]");
  fs::rename(tmp.At("new.json"), path);
  const FileIdentity replaced = IdentityOf(path);
  EXPECT_NE(replaced, first) << "replaced";
  // A rewrite in place that changes the size.
  tmp.File("p.json", "{\"x\": 1}");
  EXPECT_NE(IdentityOf(path), replaced) << "rewritten";

  fs::remove(path);
  EXPECT_FALSE(IdentityOf(path).exists) << "removed";
  EXPECT_EQ(IdentityOf(path), FileIdentity{}) << "nothing there, and still nothing";
  EXPECT_EQ(IdentityOf(tmp.Link("dangling.json", tmp.At("gone"))), FileIdentity{});
  EXPECT_EQ(IdentityOf(""), FileIdentity{});
  tmp.File("p.json", "{}");
  EXPECT_TRUE(IdentityOf(path).exists) << "created";
}

}  // namespace
}  // namespace rt
