// Reading a regular file whole or a block at a time: the same bytes, and the same refusals
// of what is no regular file or is too large to read.
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/fixtures/testenv.h"

namespace {

// The two readers, each as a call that yields the bytes it read or its failure's text.
struct Reader {
  const char* name;
  std::function<rt::Result<std::string>(const std::string&)> read;
};

const Reader readers[] = {
    {"whole", [](const std::string& path) { return rt::ReadRegularFile(path); }},
    {"in blocks",
     [](const std::string& path) -> rt::Result<std::string> {
       std::string bytes;
       size_t size = 0;
       size_t blocks = 0;
       const rt::MaybeError failed = rt::ReadRegularFileInBlocks(
           path,
           [&](std::string_view block) {
             EXPECT_LE(block.size(), size_t{64} << 10);
             EXPECT_FALSE(block.empty());
             bytes += block;
             ++blocks;
           },
           &size);
       if (failed) return *failed;
       EXPECT_EQ(size, bytes.size());
       EXPECT_EQ(blocks, (bytes.size() + (64 << 10) - 1) / (64 << 10));
       return bytes;
     }},
};

TEST(ReadRegularFile, BothReadersGiveTheFilesBytesAndRefuseTheSameFiles) {
  testenv::TempDir dir;
  std::string large;
  for (size_t i = 0; large.size() < (200u << 10) + 7; ++i)
    large += std::to_string(i) + '\n';
  const std::string fifo = dir.At("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir.At("sparse");
  ASSERT_EQ(::truncate(dir.File("sparse", "").c_str(), off_t{257} << 20), 0);
  ::mkdir(dir.At("folder").c_str(), 0700);

  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    for (const std::string& content : {std::string(), std::string("x"), large}) {
      rt::Result<std::string> got = reader.read(dir.File("f", content));
      ASSERT_TRUE(got.Ok()) << got.Err().message;
      EXPECT_EQ(got.Value(), content);
    }
    // A pipe neither blocks the open nor is read; a sparse file past the bound is refused
    // before anything is read.
    const struct {
      std::string path;
      std::string message;
    } refused[] = {
        {fifo, "open " + fifo + ": not a regular file"},
        {dir.At("folder"), "open " + dir.At("folder") + ": not a regular file"},
        {sparse, "read " + sparse + ": larger than 256 MiB"},
        {dir.At("missing"), "open " + dir.At("missing") + ": no such file or directory"},
    };
    for (const auto& r : refused) {
      rt::Result<std::string> got = reader.read(r.path);
      ASSERT_FALSE(got.Ok()) << r.path;
      EXPECT_EQ(got.Err().message, r.message);
    }
  }
}

}  // namespace
