#include "tui/text_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tui {
namespace {

// Texts that a weak hash or a careless comparison would take for one another: a prefix
// of another, the same bytes but one past the eighth, zero bytes, the empty text.
std::vector<std::string> lookAlikes() {
  std::vector<std::string> texts = {
      "",          std::string(1, '\0'), std::string(2, '\0'),        "a", "ab", "abcdefgh",
      "abcdefghi", "abcdefghj",          std::string("abcdefgh\0", 9)};
  for (int i = 0; i < 3000; ++i)
    texts.push_back("/home/user/proj-" + std::to_string(i % 97) + "/file-" + std::to_string(i));
  return texts;
}

TEST(TextCountsTest, CountsAsAnOrderedMapWouldAcrossGrowth) {
  const std::vector<std::string> texts = lookAlikes();
  // Sized for far fewer texts than it is given, so that it grows again and again.
  TextCounts counts(1);
  std::map<std::string, std::int64_t> want;
  std::vector<std::string> firstAdded;
  for (size_t round = 0; round < 3; ++round) {
    for (size_t i = round; i < texts.size(); i += round + 1) {
      const std::int64_t n = i % 3 == 0 ? -2 : 1;
      const auto [at, added] = want.emplace(texts[i], 0);
      if (added) firstAdded.push_back(texts[i]);
      EXPECT_EQ(counts.Add(texts[i], n), at->second) << "the count before, of " << i;
      at->second += n;
    }
  }
  // In bulk, with the slots fetched ahead: the same counts before and after.
  counts.AddEach(texts, 5, texts.size(), 3, [&](size_t i, std::int64_t before) {
    std::int64_t& n = want.at(texts[i]);
    EXPECT_EQ(before, n) << "the count before, of " << i;
    n += 3;
  });
  EXPECT_EQ(counts.Size(), want.size());
  for (const auto& [text, n] : want)
    EXPECT_EQ(counts.CountOf(text), n) << text;
  std::vector<std::string> probes = {texts[0], "not held", texts.back(), "abcdefgh\1"};
  std::vector<std::int64_t> found;
  counts.FindEach(probes, 0, probes.size(), [&](size_t i, std::int64_t* n) {
    found.push_back(n == nullptr ? -1000 : *n);
    if (n != nullptr && i == 0) *n = 77;
  });
  EXPECT_EQ(found,
            (std::vector<std::int64_t>{want.at(texts[0]), -1000, want.at(texts.back()), -1000}));
  EXPECT_EQ(counts.CountOf(texts[0]), 77) << "changed through FindEach";
  want.at(texts[0]) = 77;
  std::vector<std::string> order;
  counts.ForEach([&](std::string_view text, std::int64_t n) {
    order.emplace_back(text);
    EXPECT_EQ(n, want.at(std::string(text)));
  });
  EXPECT_EQ(order, firstAdded) << "each text in the order it was first added";
}

TEST(TextCountsTest, ATextNotHeldCountsNothingAndIsNotAdded) {
  TextCounts counts(4);
  counts.Add("abc", 0);  // held, with a count of 0
  EXPECT_EQ(counts.CountOf("abc"), 0);
  EXPECT_EQ(counts.CountOf("abd"), 0);
  EXPECT_EQ(counts.Find("abd"), nullptr);
  ASSERT_NE(counts.Find("abc"), nullptr);
  *counts.Find("abc") = 5;
  EXPECT_EQ(counts.CountOf("abc"), 5);
  EXPECT_EQ(counts.Size(), 1U);
}

TEST(TextCountsTest, TheHashTellsTheLookAlikesApart) {
  // No two of these may share a hash, nor the half a slot keeps: a table of them would
  // then compare their bytes at every turn.
  const std::vector<std::string> texts = lookAlikes();
  std::map<std::uint64_t, std::string> hashes;
  std::map<std::uint32_t, std::string> tags;
  for (const std::string& text : texts) {
    const std::uint64_t hash = TextHash(text);
    EXPECT_TRUE(hashes.emplace(hash, text).second) << text << " and " << hashes[hash];
    tags.emplace(static_cast<std::uint32_t>(hash >> 32), text);
  }
  // 3009 values in 2^32: a repeat of the high halves is all but impossible by chance.
  EXPECT_EQ(tags.size(), texts.size());
}

}  // namespace
}  // namespace tui
