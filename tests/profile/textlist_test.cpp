// Lists that share their elements until one of them is changed.
#include "profile/textlist.h"

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <thread>
#include <vector>

namespace {

using pf::TextList;

TEST(TextList, AbsentEmptyAndPresentAreThreeValues) {
  const TextList absent, empty = TextList::Items{}, filled = {"a", "b"};
  EXPECT_FALSE(absent);
  EXPECT_TRUE(absent == std::nullopt);
  EXPECT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(absent->empty()) << "an absent list reads as no elements";
  EXPECT_FALSE(absent == empty);
  EXPECT_FALSE(empty == filled);
  EXPECT_TRUE(filled == TextList({"a", "b"}));
  EXPECT_FALSE(filled == TextList({"a", "c"}));
}

TEST(TextList, CopiesShareUntilOneIsChanged) {
  TextList original = {"a", "b", "c"};
  TextList copy = original;
  ASSERT_TRUE(copy.SharesWith(original));
  EXPECT_EQ(&*copy, &*original) << "a copy copies no elements";

  copy.Edit().push_back("d");
  EXPECT_FALSE(copy.SharesWith(original));
  EXPECT_EQ(*original, (TextList::Items{"a", "b", "c"})) << "the other copy is unchanged";
  EXPECT_EQ(*copy, (TextList::Items{"a", "b", "c", "d"}));

  const TextList::Items* own = &*copy;
  copy.Edit()[0] = "z";
  EXPECT_EQ(&*copy, own) << "a list nobody shares is changed where it stands";

  TextList moved = std::move(copy);
  EXPECT_EQ(&*moved, own);
  EXPECT_FALSE(copy) << "a list moved from is absent";
}

TEST(TextList, EditMakesAnAbsentListPresent) {
  TextList list;
  list.Edit();
  EXPECT_TRUE(list == TextList::Items{});
  TextList shared = list;
  shared = std::nullopt;
  EXPECT_TRUE(list) << "dropping a copy leaves the others";
}

// Threads that each take a copy of a list and read it, while the list's owner keeps
// changing its own copy and handing out new ones: each reader sees the elements as they
// stood when it took its copy (under ThreadSanitizer, also without a data race).
TEST(TextList, ReadersOnOtherThreadsSeeTheirOwnCopy) {
  TextList list = TextList::Items(1000, "item");
  std::vector<std::thread> readers;
  std::vector<int> mismatches(8, 0);
  for (size_t r = 0; r < mismatches.size(); ++r) {
    TextList snapshot = list;
    const TextList::Items expected = *snapshot;
    readers.emplace_back([snapshot = std::move(snapshot), expected, &miss = mismatches[r]] {
      for (int pass = 0; pass < 50; ++pass)
        miss += *snapshot != expected;
    });
    for (int i = 0; i < 20; ++i)
      list.Edit().push_back("more " + std::to_string(r));
    list.Edit()[r] = "changed";
  }
  for (std::thread& t : readers)
    t.join();
  for (size_t r = 0; r < mismatches.size(); ++r)
    EXPECT_EQ(mismatches[r], 0) << "reader " << r;
}

// A copy read on another thread and dropped there: once it is gone, the owner changes its
// list in place. Only the count of holders tells the owner so (the flag it waits for is
// relaxed), so under ThreadSanitizer this shows that the count alone orders the reads of
// the other thread before the change.
TEST(TextList, ACopyDroppedOnAnotherThreadLetsTheOwnerChangeInPlace) {
  for (int round = 0; round < 20; ++round) {
    TextList list = TextList::Items(100, "item");
    const TextList::Items* where = &*list;
    std::atomic<bool> dropped{false};
    size_t read = 0;
    std::thread reader([copy = list, &dropped, &read]() mutable {
      for (const std::string& item : *copy)
        read += item.size();
      copy = std::nullopt;
      dropped.store(true, std::memory_order_relaxed);
    });
    while (!dropped.load(std::memory_order_relaxed)) {
    }
    list.Edit()[0] = "changed";
    EXPECT_EQ(&*list, where) << "with the other copy gone nothing is copied";
    reader.join();
    EXPECT_EQ(read, 400u);
  }
}

}  // namespace
