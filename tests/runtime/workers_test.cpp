// The worker pool: Commands run off the caller's thread, moved and never copied, at most
// the bound at once with the rest queued in order, and nothing queued runs after Close.
#include "runtime/internal/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Note {
  int n = 0;
  std::thread::id ranOn;
};

// Waits until the mailbox has collected count Msgs or the time is up; all collected so far.
std::vector<rt::Msg> collect(rt::Mailbox& mail, size_t count, std::chrono::milliseconds wait = 5s) {
  std::vector<rt::Msg> got;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (rt::Msg& msg : mail.TakeAll())
      got.push_back(std::move(msg));
    std::this_thread::sleep_for(1ms);
  }
  return got;
}

std::shared_ptr<rt::Mailbox> newMailbox() {
  auto made = rt::Mailbox::Make();
  EXPECT_TRUE(made.Ok());
  return made.Ok() ? std::move(made).Value() : nullptr;
}

std::unique_ptr<rt::WorkerPool> newPool(const std::shared_ptr<rt::Mailbox>& mail, int bound) {
  auto made = rt::WorkerPool::Make(mail, bound);
  EXPECT_TRUE(made.Ok());
  return made.Ok() ? std::move(made).Value() : nullptr;
}

// A callable that counts how often it was copied.
struct CopyCounter {
  std::shared_ptr<std::atomic<int>> copies = std::make_shared<std::atomic<int>>(0);
  CopyCounter() = default;
  CopyCounter(const CopyCounter& other) : copies(other.copies) { ++*copies; }
  CopyCounter(CopyCounter&&) = default;
  CopyCounter& operator=(const CopyCounter&) = delete;
  CopyCounter& operator=(CopyCounter&&) = delete;
  rt::Msg operator()() const { return Note{1, std::this_thread::get_id()}; }
};

TEST(WorkerPool, RunsACommandOffTheCallersThreadWithoutCopyingIt) {
  auto mail = newMailbox();
  auto pool = newPool(mail, 4);
  CopyCounter counter;
  const auto copies = counter.copies;
  rt::Cmd cmd = std::move(counter);
  ASSERT_EQ(copies->load(), 0);
  pool->Submit(std::move(cmd));

  const std::vector<rt::Msg> got = collect(*mail, 1);
  ASSERT_EQ(got.size(), 1u);
  const Note* note = rt::MsgAs<Note>(got[0]);
  ASSERT_NE(note, nullptr);
  EXPECT_NE(note->ranOn, std::this_thread::get_id());
  EXPECT_EQ(copies->load(), 0) << "the Command was copied on its way to the worker";
}

TEST(WorkerPool, RunsAtMostTheBoundAtOnceAndTheRestInTurn) {
  constexpr int bound = 3;
  constexpr int count = 10;
  auto mail = newMailbox();
  auto pool = newPool(mail, bound);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto running = std::make_shared<std::atomic<int>>(0);
  auto most = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < count; ++i) {
    pool->Submit([=] {
      const int now = ++*running;
      for (int seen = most->load(); now > seen && !most->compare_exchange_weak(seen, now);) {
      }
      open.wait_for(5s);
      --*running;
      return rt::Msg(Note{i, {}});
    });
  }
  // Every worker the bound allows is busy; the rest wait their turn.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (running->load() < bound && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(running->load(), bound);
  EXPECT_EQ(pool->Workers(), bound);

  gate.set_value();
  const std::vector<rt::Msg> got = collect(*mail, count);
  ASSERT_EQ(got.size(), static_cast<size_t>(count));
  EXPECT_EQ(most->load(), bound);
  EXPECT_EQ(pool->Workers(), bound);
}

TEST(WorkerPool, AFewBlockedCommandsDoNotHoldUpTheNext) {
  // A save stuck on a file, a hung tool or two: the program's own bound leaves room for
  // the next Command at once.
  auto mail = newMailbox();
  auto pool = newPool(mail, rt::maxWorkers);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  for (int i = 0; i < 8; ++i) {
    pool->Submit([open] {
      open.wait_for(10s);
      return rt::Msg(Note{-1, {}});
    });
  }
  pool->Submit([] { return rt::Msg(Note{1, {}}); });
  const std::vector<rt::Msg> got = collect(*mail, 1, 3s);
  gate.set_value();
  ASSERT_EQ(got.size(), 1u);
  const Note* note = rt::MsgAs<Note>(got[0]);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->n, 1);
}

TEST(WorkerPool, AfterCloseNothingQueuedOrNewRuns) {
  auto mail = newMailbox();
  auto pool = newPool(mail, 1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::promise<void> started;
  auto ran = std::make_shared<std::atomic<int>>(0);
  pool->Submit([open, &started] {
    started.set_value();
    open.wait_for(5s);
    return rt::Msg(Note{0, {}});
  });
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  pool->Submit([ran] { return rt::Msg(Note{++*ran, {}}); });  // queued behind the first
  pool->Close();
  pool->Submit([ran] { return rt::Msg(Note{++*ran, {}}); });  // after the close
  gate.set_value();

  // The one that was running finishes and posts; the other two never run.
  EXPECT_EQ(collect(*mail, 1).size(), 1u);
  EXPECT_TRUE(collect(*mail, 1, 200ms).empty());
  EXPECT_EQ(ran->load(), 0);
}

TEST(WorkerPool, ACommandThatThrowsYieldsItsTextAndThePoolGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string text;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "cannot allocate memory"},
      {"system_error",
       [] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "x"); },
       "no space left on device"},
      {"runtime_error", [] { throw std::runtime_error("the diff gave up"); }, "the diff gave up"},
      {"not an exception", [] { throw 7; }, "unknown failure"},
  };
  auto mail = newMailbox();
  auto pool = newPool(mail, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool->Submit([fail = c.fail]() -> rt::Msg {
      fail();
      return Note{};
    });
    const std::vector<rt::Msg> got = collect(*mail, 1);
    ASSERT_EQ(got.size(), 1u);
    const auto* failed = rt::MsgAs<rt::CommandFailedMsg>(got[0]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->err.message, c.text);
  }
  // The one worker is still there for the next Command.
  pool->Submit([] { return rt::Msg(Note{5, {}}); });
  const std::vector<rt::Msg> got = collect(*mail, 1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_NE(rt::MsgAs<Note>(got[0]), nullptr);
  EXPECT_EQ(rt::MsgAs<Note>(got[0])->n, 5);
}

TEST(WorkerPool, OnThrowCmdTurnsTheFailureIntoTheCommandsOwnMsg) {
  auto mail = newMailbox();
  auto pool = newPool(mail, 1);
  const auto asNote = [](rt::Error err) {
    return rt::Msg(Note{static_cast<int>(err.message.size()), {}});
  };
  const rt::Cmd throwing = []() -> rt::Msg { throw std::bad_alloc(); };
  const rt::Cmd child = rt::OnThrowCmd(rt::ChildCmd(throwing), asNote);
  EXPECT_NE(child.target<rt::ChildWork>(), nullptr) << "no longer a ChildCmd";
  pool->Submit(rt::OnThrowCmd(throwing, asNote));
  pool->Submit(child);
  const std::vector<rt::Msg> got = collect(*mail, 2);
  ASSERT_EQ(got.size(), 2u);
  for (const rt::Msg& msg : got) {
    ASSERT_NE(rt::MsgAs<Note>(msg), nullptr);
    EXPECT_EQ(rt::MsgAs<Note>(msg)->n, 22);  // "cannot allocate memory"
  }
}

// The worker a pool starts with takes the first Commands even before its thread has run:
// one at a time, they start no other worker.
TEST(WorkersTest, TheFirstWorkerTakesCommandsSubmittedBeforeItsThreadRuns) {
  for (int round = 0; round < 50; ++round) {
    auto mail = newMailbox();
    auto pool = newPool(mail, 4);
    ASSERT_NE(pool, nullptr);
    pool->Submit([] { return rt::Msg(Note{1, std::this_thread::get_id()}); });
    EXPECT_EQ(pool->Workers(), 1) << "round " << round;
    ASSERT_EQ(collect(*mail, 1).size(), 1u);
    pool->Close();
  }
}

}  // namespace
