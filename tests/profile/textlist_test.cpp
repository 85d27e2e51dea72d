// Lists that share their elements until one of them is changed, and lists packed in the
// bytes they were read from.
#include "profile/textlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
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

// Places in a packed list of several chunks, by where they stand against the chunks.
constexpr size_t cap = TextList::chunkCapacity;
constexpr size_t chunked = 4 * cap + cap / 2;  // four full chunks and one half full

struct Place {
  const char* name;
  size_t at;
};
constexpr Place places[] = {
    {"the first element", 0},
    {"the last of the first chunk", cap - 1},
    {"the first of the second chunk", cap},
    {"the middle of a middle chunk", 2 * cap + cap / 2},
    {"the first of the last chunk", 4 * cap},
    {"the last element", chunked - 1},
};

// What a list of texts reads as, for comparing with a model.
TextList::Items textsOf(const TextList& list) {
  return TextList::Items(list.begin(), list.end());
}

// True when the run RunFrom gives from first is one block in which each element stands
// after the one before it.
::testing::AssertionResult runHolds(const TextList& list, size_t first, size_t end) {
  const size_t run = list.RunFrom(first, end);
  if (run < 1 || first + run > end) return ::testing::AssertionFailure() << "run " << run;
  const char* reached = list[first].data() + list[first].size();
  for (size_t i = first + 1; i < first + run; ++i) {
    if (list[i].data() < reached)
      return ::testing::AssertionFailure() << "element " << i << " stands before " << i - 1;
    reached = list[i].data() + list[i].size();
  }
  return ::testing::AssertionSuccess();
}

// A change at each kind of place, of each kind: the list reads as the same change made to
// a model, every text it did not put in is still read from the bytes, and the copy it was
// changed from (the loaded profile's) sees nothing of it.
TEST(TextList, AChangeInAnyChunkReadsRightAndLeavesTheCopiesItCameFrom) {
  auto [loaded, bytes] = packed(chunked);
  const TextList::Items original = textsOf(loaded);
  for (const Place& place : places) {
    for (const char op : {'i', 'e', 's', 'a'}) {
      SCOPED_TRACE(std::string(1, op) + " at " + place.name);
      TextList list = loaded;
      TextList::Items model = original;
      const auto at = static_cast<std::ptrdiff_t>(place.at);
      switch (op) {
        case 'i':
          list.Insert(place.at, "new");
          model.insert(model.begin() + at, "new");
          break;
        case 'e':
          list.Erase(place.at);
          model.erase(model.begin() + at);
          break;
        case 's':
          list.Set(place.at, "new");
          model[place.at] = "new";
          break;
        default:
          list.InsertAll(place.at + 1, {"new", "newer"});
          model.insert(model.begin() + at + 1, {"new", "newer"});
      }
      ASSERT_TRUE(list.IsPacked());
      ASSERT_EQ(textsOf(list), model);
      EXPECT_EQ(textsOf(loaded), original);
      EXPECT_TRUE(loaded.IsPacked());
      for (std::string_view text : *list)
        ASSERT_EQ(within(text, *bytes), text.starts_with("item ")) << text;

      // A second change to the same list, in place now, in the chunk before and after.
      const size_t again = place.at < cap ? place.at + cap : place.at - cap;
      list.Set(again, "again");
      model[again] = "again";
      ASSERT_EQ(textsOf(list), model);
      EXPECT_EQ(textsOf(loaded), original);
    }
  }
  // An element put at the very end goes into the last chunk.
  TextList list = loaded;
  list.Insert(chunked, "end");
  EXPECT_EQ(list.size(), chunked + 1);
  EXPECT_EQ(list[chunked], "end");
  EXPECT_EQ(list[chunked - 1], "item " + std::to_string(chunked - 1));
  EXPECT_EQ(loaded.size(), chunked);
}

// Inserts that fill a chunk past what it holds, one at a time and many at once, and erases
// that empty chunks or leave them nearly empty: every element stays where the model has
// it, and so does every element of a copy taken along the way.
TEST(TextList, ChunksThatOverfillOrEmptyKeepTheOrder) {
  const struct {
    const char* name;
    size_t start;  // elements read from the file
    std::function<void(TextList&, TextList::Items&)> change;
  } cases[] = {
      {"inserts one by one into the middle of one chunk, past its capacity", chunked,
       [](TextList& list, TextList::Items& model) {
         for (size_t k = 0; k <= cap + 10; ++k) {
           const size_t at = cap + cap / 2 + k / 2;
           list.Insert(at, "in " + std::to_string(k));
           model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), "in " + std::to_string(k));
         }
       }},
      {"many inserted at once, several chunks' worth", chunked,
       [](TextList& list, TextList::Items& model) {
         TextList::Items many;
         for (size_t k = 0; k < 3 * cap + 7; ++k)
           many.push_back("many " + std::to_string(k));
         list.InsertAll(2 * cap + 3, many);
         model.insert(model.begin() + 2 * cap + 3, many.begin(), many.end());
       }},
      {"a whole chunk's worth erased from its first element", chunked,
       [](TextList& list, TextList::Items& model) {
         for (size_t k = 0; k < cap; ++k) {
           list.Erase(cap);
           model.erase(model.begin() + cap);
         }
       }},
      {"the last chunk, of a few, erased to nothing", 4 * cap + 3,
       [](TextList& list, TextList::Items& model) {
         for (size_t k = 0; k < 3; ++k) {
           list.Erase(list.size() - 1);
           model.pop_back();
         }
       }},
      {"every element erased from the front, then the list filled again", 2 * cap + 5,
       [](TextList& list, TextList::Items& model) {
         while (!model.empty()) {
           list.Erase(0);
           model.erase(model.begin());
         }
         for (size_t k = 0; k < cap + 2; ++k) {
           list.Insert(k / 3, "again " + std::to_string(k));
           model.insert(model.begin() + static_cast<std::ptrdiff_t>(k / 3),
                        "again " + std::to_string(k));
         }
       }},
      {"a chunk split by an insert, then erased until it joins its neighbour", chunked,
       [](TextList& list, TextList::Items& model) {
         list.Insert(cap + 5, "splits");
         model.insert(model.begin() + cap + 5, "splits");
         for (size_t k = 0; k < cap / 2 + 20; ++k) {
           list.Erase(cap + 1);
           model.erase(model.begin() + cap + 1);
         }
       }},
      {"the second half of a split chunk erased until it joins the first", chunked,
       [](TextList& list, TextList::Items& model) {
         list.Insert(cap + 5, "splits");
         model.insert(model.begin() + cap + 5, "splits");
         for (size_t k = 0; k < cap / 2 - 10; ++k) {
           list.Erase(2 * cap - 20);
           model.erase(model.begin() + 2 * cap - 20);
         }
       }},
      {"every other element erased along three chunks", 3 * cap,
       [](TextList& list, TextList::Items& model) {
         for (size_t at = 1; at < model.size(); ++at) {
           list.Erase(at);
           model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [list, bytes] = packed(c.start);
    const TextList loaded = list;
    const TextList::Items original = textsOf(list);
    TextList::Items model = original;
    list.Set(0, "first");  // the list changed once already: it holds its table alone
    model[0] = "first";
    const TextList before = list;
    const TextList::Items modelBefore = model;
    c.change(list, model);
    ASSERT_TRUE(list.IsPacked());
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(textsOf(list), model);
    EXPECT_EQ(textsOf(before), modelBefore) << "a copy taken between the changes";
    EXPECT_EQ(textsOf(loaded), original) << "the list as it was read";
    for (size_t i = 0; i < list.size(); i += 97)
      EXPECT_TRUE(runHolds(list, i, list.size())) << "from " << i;
  }
}

// Two copies of one list read from a file, each changing chunks the other still holds, in
// turns: neither sees the other's changes, whichever of them copies a chunk first.
TEST(TextList, CopiesThatShareChunksDoNotSeeEachOthersChanges) {
  auto [a, bytes] = packed(chunked);
  TextList b = a;
  TextList::Items modelA = textsOf(a), modelB = modelA;
  auto change = [](TextList& list, TextList::Items& model, size_t at, const std::string& text) {
    list.Set(at, text);
    model[at] = text;
  };
  change(b, modelB, 5, "b in the first chunk");   // b leaves a's node, sharing all else
  change(a, modelA, cap + 5, "a in the second");  // a is alone now; the chunk is b's too
  change(a, modelA, 6, "a in the first");         // only a holds that chunk: in place
  change(b, modelB, cap + 6, "b in the second");  // only b holds this one now
  a.Erase(2 * cap);
  modelA.erase(modelA.begin() + 2 * cap);
  b.Insert(2 * cap, "b before the third");
  modelB.insert(modelB.begin() + 2 * cap, "b before the third");
  EXPECT_EQ(textsOf(a), modelA);
  EXPECT_EQ(textsOf(b), modelB);
  EXPECT_NE(modelA, modelB);
}

// Runs of elements that stand one after another in the file go on across chunks, whether
// a chunk was changed or still reads what the list was read with; texts stored apart in two
// chunks are in two blocks, so a run of them ends at the boundary.
TEST(TextList, RunsAcrossAChunkBoundary) {
  auto [list, bytes] = packed(chunked);
  EXPECT_EQ(list.RunFrom(cap - 2, cap + 2), 4u);
  EXPECT_EQ(list.RunFrom(0, chunked), chunked) << "a list as it was read";
  TextList changed = list;
  changed.Set(5, "apart in the first chunk");
  changed.Set(cap + 5, "apart in the second");
  const struct {
    const char* name;
    size_t first, end, run;
  } runs[] = {
      {"up to a text stored apart", 0, chunked, 5},
      {"from a text stored apart", 5, chunked, 1},
      {"two changed chunks", cap - 2, cap + 2, 4},
      {"a changed chunk and one as read", 2 * cap - 2, 2 * cap + 2, 4},
      {"two chunks as read", 3 * cap - 2, 3 * cap + 2, 4},
      {"on to the last element", 2 * cap, chunked, chunked - 2 * cap},
  };
  for (const auto& r : runs) {
    EXPECT_EQ(changed.RunFrom(r.first, r.end), r.run) << r.name;
    EXPECT_TRUE(runHolds(changed, r.first, r.end)) << r.name;
  }

  changed.Set(cap - 1, "stored apart, first chunk");
  // Set twice, so that it stands in its chunk's own texts after where the other stands in
  // its chunk's.
  changed.Set(cap, std::string(100, 'z'));
  changed.Set(cap, "stored apart, second chunk");
  EXPECT_EQ(changed.RunFrom(cap - 3, cap + 2), 2u) << "up to the text stored apart";
  EXPECT_EQ(changed.RunFrom(cap - 1, cap + 2), 1u) << "two chunks' own texts are not one block";
  EXPECT_EQ(changed.RunFrom(cap, cap + 2), 1u);
  EXPECT_EQ(changed.RunFrom(cap + 1, cap + 3), 2u);
  changed.InsertAll(cap + 1, {"x", "y", "z"});  // after the one set: one block with it
  EXPECT_EQ(changed.RunFrom(cap, cap + 4), 4u);
  for (size_t i = cap - 3; i < cap + 5; ++i)
    EXPECT_TRUE(runHolds(changed, i, changed.size())) << "from " << i;
}

// A long run of changes of every kind at places drawn at random, large enough to split
// chunks and to join them, with copies taken along the way: the list and every copy read as
// the model says, and every run RunFrom gives is one block.
TEST(TextList, RandomChangesAgreeWithAModel) {
  std::mt19937 random(20261221);
  auto [list, bytes] = packed(3 * cap + 100);
  TextList::Items model = textsOf(list);
  std::vector<std::pair<TextList, TextList::Items>> copies;
  auto below = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  for (int step = 0; step < 2000; ++step) {
    size_t kind = below(10);
    if (model.size() < cap) kind = 9;      // kept between one chunk's worth
    if (model.size() > 8 * cap) kind = 4;  // and eight
    const std::string text = "step " + std::to_string(step);
    size_t at = below(model.size() + 1);
    if (kind < 3) {
      list.Insert(at, text);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), text);
    } else if (kind < 6) {
      // Erases come in bursts, so that chunks shrink below a quarter and join.
      at = std::min(at, model.size() - 1);
      const size_t burst = std::min(1 + below(cap / 3), model.size() - at);
      for (size_t k = 0; k < burst; ++k)
        list.Erase(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                  model.begin() + static_cast<std::ptrdiff_t>(at + burst));
    } else if (kind < 7) {
      at = std::min(at, model.size() - 1);
      list.Set(at, text);
      model[at] = text;
    } else {
      TextList::Items texts(below(cap / 3), text);
      list.InsertAll(at, texts);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), texts.begin(), texts.end());
    }
    ASSERT_EQ(list.size(), model.size()) << "step " << step;
    // Around the change, and a page of indices on.
    for (size_t i = at > 2 ? at - 2 : 0; i < std::min(model.size(), at + 3); ++i)
      ASSERT_EQ(list[i], model[i]) << "step " << step << ", element " << i;
    for (size_t i = at; i < model.size(); i += cap)
      ASSERT_EQ(list[i], model[i]) << "step " << step << ", element " << i;
    if (step % 100 == 0) {
      ASSERT_EQ(textsOf(list), model) << "step " << step;
      copies.emplace_back(list, model);
    }
  }
  EXPECT_TRUE(list.IsPacked());
  EXPECT_EQ(textsOf(list), model);
  for (const auto& [copy, expected] : copies)
    EXPECT_EQ(textsOf(copy), expected);
  for (size_t i = 0; i < list.size(); i += 1 + below(20))
    ASSERT_TRUE(runHolds(list, i, list.size())) << "from " << i;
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

// Two lists that share a chunk, one of them handed to another thread, which reads it,
// changes that chunk (so copying it) and drops it; the owner of the other then finds itself
// the chunk's one holder and changes it in place. Under ThreadSanitizer this shows that a
// chunk's count alone orders the other thread's reads of it before the change.
TEST(TextList, AChunkLetGoOnAnotherThreadIsChangedInPlace) {
  for (int round = 0; round < 10; ++round) {
    TextList list = packed(3 * cap).first;
    list.Set(cap + 1, "changed");  // the second chunk, a chunk of the list's own
    TextList mine = list;
    mine.Erase(0);  // a node of its own, sharing the second chunk with list
    std::atomic<bool> dropped{false};
    size_t read = 0;
    std::thread other([theirs = std::move(list), &dropped, &read]() mutable {
      for (std::string_view item : *theirs)
        read += item.size();
      theirs.Set(cap + 2, "theirs");
      theirs = std::nullopt;
      dropped.store(true, std::memory_order_relaxed);
    });
    while (!dropped.load(std::memory_order_relaxed)) {
    }
    mine.Set(cap + 2, "mine");
    other.join();
    EXPECT_EQ(mine[cap], "changed");
    EXPECT_EQ(mine[cap + 1], "item " + std::to_string(cap + 2));
    EXPECT_EQ(mine[cap + 2], "mine");
    EXPECT_EQ(mine.size(), 3 * cap - 1);
    size_t expected = 0;
    for (size_t i = 0; i < 3 * cap; ++i)
      expected += i == cap + 1 ? 7 : 5 + std::to_string(i).size();
    EXPECT_EQ(read, expected);
  }
}

}  // namespace
