// Lists that share their elements until one of them is changed, and lists packed in the
// bytes they were read from.
#include "profile/textlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "profile/internal/decode.h"
#include "profile/profile.h"

namespace {

using pf::TextList;

// The profile decoded from doc, whose lists share doc's bytes (and hold doc through them).
pf::Profile decodedShared(const std::shared_ptr<const std::string>& doc) {
  rt::Result<pf::Profile> decoded =
      pf::DecodeShared(std::shared_ptr<const char[]>(doc, doc->data()), doc->size());
  EXPECT_TRUE(decoded.Ok()) << (decoded.Ok() ? "" : decoded.Err().message);
  return decoded.Ok() ? decoded.Value() : pf::Profile{};
}

// A packed list of n items "item 0", "item 1", ... and the bytes it was read from.
std::pair<TextList, std::shared_ptr<const std::string>> packed(size_t n) {
  std::string doc = R"({"commands":{"allow":[)";
  for (size_t i = 0; i < n; ++i)
    doc += (i == 0 ? "\"item " : ",\"item ") + std::to_string(i) + "\"";
  auto bytes = std::make_shared<const std::string>(doc + "]}}");
  TextList list = decodedShared(bytes).Commands.Allow;
  EXPECT_TRUE(list.IsPacked());
  return {std::move(list), bytes};
}

bool within(std::string_view text, const std::string& bytes) {
  return text.data() >= bytes.data() && text.data() + text.size() <= bytes.data() + bytes.size();
}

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
  EXPECT_FALSE(absent == TextList::Items{}) << "absent is not present and empty";

  // A packed list equals a list of the same texts, and not one that differs in one.
  auto [list, bytes] = packed(3);
  EXPECT_TRUE(list == TextList({"item 0", "item 1", "item 2"}));
  EXPECT_FALSE(list == TextList({"item 0", "item 1", "item 3"}));
  EXPECT_FALSE(list == TextList({"item 0", "item 1"}));
}

TEST(TextList, CopiesShareUntilOneIsChanged) {
  TextList original = {"a", "b", "c"};
  TextList copy = original;
  ASSERT_TRUE(copy.SharesWith(original));
  EXPECT_EQ((*copy)[1].data(), (*original)[1].data()) << "a copy copies no elements";

  copy.Edit().push_back("d");
  EXPECT_FALSE(copy.SharesWith(original));
  EXPECT_EQ(*original, (TextList::Items{"a", "b", "c"})) << "the other copy is unchanged";
  EXPECT_EQ(*copy, (TextList::Items{"a", "b", "c", "d"}));

  const TextList::Items* own = &copy.Edit();
  const char* second = (*copy)[1].data();
  copy.Edit()[0] = "z";
  EXPECT_EQ(&copy.Edit(), own) << "a list nobody shares is changed where it stands";
  EXPECT_EQ((*copy)[1].data(), second);

  TextList moved = std::move(copy);
  EXPECT_EQ(&moved.Edit(), own);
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

// A list read from bytes reads each text where it stands in them, unless decoding changed
// it; editing one copy leaves the others packed; the texts are in order either way.
TEST(TextList, ReadListsKeepTheTextsThatDecodingLeavesInTheBytes) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string raw;   // as the file holds it
    std::string text;  // as it reads
  } items[] = {
      {"plain", "plain"},
      {"", ""},
      {R"(a\tb)", "a\tb"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // UTF-8 stays
      {R"(\u00e9)", "\xC3\xA9"},
      {"x\xFFy", "x" + fffd + "y"},  // a byte that is not UTF-8
      {R"(\ud83d)", fffd},           // a high surrogate alone
      {R"(// /* not a comment */)", "// /* not a comment */"},
      {"last", "last"},
  };
  std::string doc = "{\"commands\":{\"allow\":[";
  for (const auto& item : items)
    doc += (&item == items ? "\"" : ",/* between */\"") + item.raw + "\"";
  doc += "]}}";
  auto bytes = std::make_shared<const std::string>(doc);
  const TextList list = decodedShared(bytes).Commands.Allow;
  ASSERT_TRUE(list.IsPacked());
  ASSERT_EQ(list->size(), std::size(items));
  for (size_t i = 0; i < std::size(items); ++i) {
    EXPECT_EQ(list[i], items[i].text) << items[i].raw;
    EXPECT_EQ(within(list[i], *bytes), items[i].raw == items[i].text)
        << items[i].raw << ": read in place exactly when decoding leaves it as it stands";
  }
  size_t n = 0;
  for (std::string_view text : *list)
    EXPECT_EQ(text, items[n++].text);
  EXPECT_EQ(n, std::size(items));

  TextList edited = list;
  edited.Edit()[0] = "changed";
  EXPECT_FALSE(edited.IsPacked());
  EXPECT_TRUE(list.IsPacked()) << "the copy not edited stays in the bytes";
  EXPECT_TRUE(within(list[0], *bytes));
  EXPECT_EQ(edited[0], "changed");
  for (size_t i = 1; i < std::size(items); ++i)
    EXPECT_EQ(edited[i], items[i].text) << items[i].raw;
}

// Insert, InsertAll, Erase and Set keep a list read from a file packed: what they put in is
// stored apart, every other text is still read where it stands in the bytes, and a copy
// taken before a change does not see it. A plain list, made present by them when absent,
// changes the same way.
TEST(TextList, ChangesKeepAPackedListPacked) {
  auto [list, bytes] = packed(5);
  TextList::Items model(list.begin(), list.end());
  const struct {
    char op;  // 'i' insert, 'a' insert all, 'e' erase, 's' set
    size_t at;
    TextList::Items texts;
  } steps[] = {
      {'s', 1, {"one"}},
      {'e', 0, {}},
      {'i', 4, {"end"}},
      {'i', 0, {"first"}},
      {'a', 2, {"x", "", "y"}},
      {'s', 3, {"again"}},
      {'e', 7, {}},
      {'a', 8, {}},
      {'e', 0, {}},
      {'s', 0, {"item 9"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(1, step.op) + " at " + std::to_string(step.at));
    const TextList before = list;
    const TextList::Items modelBefore = model;
    switch (step.op) {
      case 'i':
        list.Insert(step.at, step.texts[0]);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(step.at), step.texts[0]);
        break;
      case 'a':
        list.InsertAll(step.at, step.texts);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(step.at), step.texts.begin(),
                     step.texts.end());
        break;
      case 'e':
        list.Erase(step.at);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(step.at));
        break;
      default:
        list.Set(step.at, step.texts[0]);
        model[step.at] = step.texts[0];
    }
    EXPECT_TRUE(list.IsPacked());
    EXPECT_EQ(list, model);
    EXPECT_EQ(before, modelBefore) << "a copy taken before the change";
    for (std::string_view text : *list) {
      // "item N" texts come from the file; the one set to "item 9" does not.
      const bool fromFile = text.starts_with("item ") && text != "item 9";
      EXPECT_EQ(within(text, *bytes), fromFile) << text;
    }
  }

  TextList plain;
  plain.Insert(0, "b");
  plain.InsertAll(0, {"a"});
  plain.Set(1, "c");
  EXPECT_EQ(plain, TextList({"a", "c"}));
  plain.Erase(0);
  EXPECT_EQ(plain, TextList({"c"}));
  EXPECT_FALSE(plain.IsPacked());
}

// A text changed again and again leaves the texts it replaced behind; once they are most of
// what the list stores apart, the list lets go of them, and every text still reads right.
TEST(TextList, TextsChangedOftenStayRight) {
  auto [list, bytes] = packed(100);
  const std::string big(1000, 'b');
  for (int i = 0; i < 3000; ++i) {
    list.Set(static_cast<size_t>(i % 3), big + std::to_string(i));
    if (i % 500 == 0) list.Insert(50, "kept " + std::to_string(i));
  }
  ASSERT_TRUE(list.IsPacked());
  ASSERT_EQ(list.size(), 106u);
  EXPECT_EQ(list[0], big + "2997");
  EXPECT_EQ(list[1], big + "2998");
  EXPECT_EQ(list[2], big + "2999");
  EXPECT_EQ(list[3], "item 3");
  EXPECT_TRUE(within(list[3], *bytes));
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(list[50 + static_cast<size_t>(k)], "kept " + std::to_string(2500 - 500 * k));
  EXPECT_EQ(list[105], "item 99");
}

// The bytes live as long as some list reads from them, the profile gone or not, and no
// longer: the last list to be changed or dropped frees them.
TEST(TextList, TheSharedBytesLiveAsLongAsAListReadsThem) {
  auto bytes = std::make_shared<const std::string>(
      R"({"commands":{"allow":["a","b"],"deny":["\u0063"]},"filesystem":{"read":["r"]}})");
  const std::weak_ptr<const std::string> watch = bytes;
  TextList allow, deny, read;
  {
    const pf::Profile profile = decodedShared(bytes);
    allow = profile.Commands.Allow;
    deny = profile.Commands.Deny;
    read = profile.FS.Read;
  }
  bytes.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(allow, TextList({"a", "b"})) << "read after the profile is gone";
  EXPECT_EQ(deny, TextList({"c"}));

  allow.Edit();  // unshared: it lets go of the bytes in place
  EXPECT_EQ(allow, TextList({"a", "b"}));
  EXPECT_FALSE(watch.expired()) << "another list still reads them";
  TextList copy = read;
  read = std::nullopt;
  EXPECT_FALSE(watch.expired()) << "a copy of that list still reads them";
  copy.Edit().push_back("s");
  EXPECT_TRUE(watch.expired()) << "no list reads them any more";
  EXPECT_EQ(copy, TextList({"r", "s"}));
  EXPECT_EQ(deny, TextList({"c"})) << "a list of decoded texts alone never held them";
}

// Threads that each take a copy of a list and read it, while the list's owner keeps
// changing its own copy and handing out new ones: each reader sees the elements as they
// stood when it took its copy (under ThreadSanitizer, also without a data race). The list
// starts as one in its elements' own strings, and as one packed in shared bytes.
TEST(TextList, ReadersOnOtherThreadsSeeTheirOwnCopy) {
  for (const bool startPacked : {false, true}) {
    TextList list = startPacked ? packed(1000).first : TextList::Items(1000, "item");
    std::vector<std::thread> readers;
    std::vector<int> mismatches(8, 0);
    for (size_t r = 0; r < mismatches.size(); ++r) {
      TextList snapshot = list;
      const TextList::Items expected(snapshot.begin(), snapshot.end());
      readers.emplace_back([snapshot = std::move(snapshot), expected, &miss = mismatches[r]] {
        for (int pass = 0; pass < 50; ++pass)
          miss += *snapshot != expected;
      });
      // A packed list is changed as the editor changes it, staying packed.
      for (int i = 0; i < 20; ++i) {
        if (startPacked) {
          list.Insert(list.size(), "more " + std::to_string(r));
        } else {
          list.Edit().push_back("more " + std::to_string(r));
        }
      }
      if (startPacked) {
        list.Set(r, "changed");
        list.Erase(r + 1);
      } else {
        list.Edit()[r] = "changed";
      }
    }
    for (std::thread& t : readers)
      t.join();
    for (size_t r = 0; r < mismatches.size(); ++r)
      EXPECT_EQ(mismatches[r], 0) << "reader " << r << (startPacked ? ", packed" : "");
  }
}

// A copy read on another thread and dropped there: once it is gone, the owner changes its
// list in place (a packed one lets go of its bytes in place). Only the count of holders
// tells the owner so (the flag it waits for is relaxed), so under ThreadSanitizer this
// shows that the count alone orders the reads of the other thread before the change.
TEST(TextList, ACopyDroppedOnAnotherThreadLetsTheOwnerChangeInPlace) {
  for (int round = 0; round < 20; ++round) {
    const bool startPacked = round % 2 == 1;
    TextList list = TextList::Items(100, "item");
    std::weak_ptr<const std::string> watch;
    if (startPacked) std::tie(list, watch) = packed(100);
    const TextList::Items* where = startPacked ? nullptr : &list.Edit();
    std::atomic<bool> dropped{false};
    size_t read = 0;
    std::thread reader([copy = list, &dropped, &read]() mutable {
      for (std::string_view item : *copy)
        read += item.size();
      copy = std::nullopt;
      dropped.store(true, std::memory_order_relaxed);
    });
    while (!dropped.load(std::memory_order_relaxed)) {
    }
    list.Edit()[0] = "changed";
    if (startPacked) {
      EXPECT_TRUE(watch.expired()) << "the only list lets go of the bytes";
    } else {
      EXPECT_EQ(&list.Edit(), where) << "with the other copy gone nothing is copied";
    }
    reader.join();
    EXPECT_EQ(read, startPacked ? size_t{10 * 6 + 90 * 7} : size_t{400});
  }
}

}  // namespace
