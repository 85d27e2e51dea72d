#include "runtime/update.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/program.h"

namespace {

// Counts the keys it is given; "x" also returns a Command.
struct Counter : rt::InPlaceModel<Counter> {
  std::string seen;
  rt::Cmd Init() const { return nullptr; }
  rt::Cmd UpdateInPlace(const rt::Msg& msg) {
    const auto* key = rt::MsgAs<rt::KeyEvent>(msg);
    if (key == nullptr) return nullptr;
    seen += key->key.Name();
    if (key->key == "x") return rt::QuitCmd();
    return nullptr;
  }
  std::string View() const { return seen; }
};

static_assert(rt::Model<Counter>);

TEST(InPlaceModel, BothValueFormsTakeTheSameStepAsInPlace) {
  Counter start;
  start.seen = "ab";

  auto [copied, copiedCmd] = start.Update(rt::KeyEvent{"x"});
  EXPECT_EQ(start.seen, "ab");  // the value stepped from is left as it was
  EXPECT_EQ(copied.seen, "abx");
  EXPECT_TRUE(copiedCmd);

  auto [moved, movedCmd] = Counter(start).Update(rt::KeyEvent{"y"});
  EXPECT_EQ(moved.seen, "aby");
  EXPECT_FALSE(movedCmd);
}

}  // namespace
