// An owned descriptor, and a buffer written to one whole.
#include "runtime/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// F_GETFD fails on a number that is not open. Numbers are reused, so the answer only means
// something while nothing else has been opened since the close.
bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Fd, ClosesWhatItOwnsOnceAndHandsItOnWhenMoved) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    rt::Fd read(ends[0]);
    rt::Fd write(ends[1]);
    rt::Fd moved(std::move(read));
    EXPECT_FALSE(read);
    EXPECT_EQ(moved.Get(), ends[0]);
    // Assigned over, the descriptor it held is closed and the new one is owned.
    moved = std::move(write);
    EXPECT_FALSE(isOpen(ends[0]));
    EXPECT_TRUE(isOpen(ends[1]));
    EXPECT_EQ(moved.Get(), ends[1]);
  }
  // The inner scope has ended, so this close came from the destructor of moved, the last owner.
  EXPECT_FALSE(isOpen(ends[1]));

  ASSERT_EQ(::pipe(ends), 0);
  {
    rt::Fd released(ends[0]);
    EXPECT_EQ(released.Release(), ends[0]);
    EXPECT_FALSE(released);
    rt::Fd closed(ends[1]);
    EXPECT_EQ(closed.Close(), 0);
    EXPECT_FALSE(isOpen(ends[1]));
  }
  EXPECT_TRUE(isOpen(ends[0])) << "a released descriptor is the caller's";
  ::close(ends[0]);
}

std::vector<int> closes;
// Stands in for close and records each call. No real descriptor is touched, so the 7 used below
// need not be open.
int failingClose(int fd) {
  closes.push_back(fd);
  errno = EIO;
  return -1;
}

TEST(Fd, AFailedCloseIsReportedAndTheDescriptorIsNotClosedAgain) {
  closes.clear();
  {
    rt::Fd fd(7, failingClose);
    errno = 0;
    EXPECT_EQ(fd.Close(), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(fd);
    // Close gives up the descriptor even when it fails, so a second call has nothing to do and
    // returns 0. The destructor then adds no call either, which leaves a single 7 in closes.
    EXPECT_EQ(fd.Close(), 0);
  }
  EXPECT_EQ(closes, std::vector<int>{7});
}

// A stand-in write that answers from a script: a count of bytes taken, or -errno.
std::vector<ssize_t> answers;
std::string taken;
// Takes one answer from the front per call, and everything offered once the script is empty. So a
// WriteAll that went on after the 0 in {4, 0} would get "ef" taken as well and be caught.
ssize_t scriptedWrite(int, const void* bytes, size_t count) {
  const ssize_t answer = answers.empty() ? static_cast<ssize_t>(count) : answers.front();
  if (!answers.empty()) answers.erase(answers.begin());
  if (answer < 0) {
    errno = static_cast<int>(-answer);
    return -1;
  }
  const size_t n = std::min(count, static_cast<size_t>(answer));
  taken.append(static_cast<const char*>(bytes), n);
  return static_cast<ssize_t>(n);
}

TEST(WriteAll, GoesOnAfterShortWritesAndInterruptionsAndStopsAtAFailure) {
  // In the second case "ab", "c" and "def" are taken, with an interruption after each of the first
  // two.
  const struct {
    const char* name;
    std::vector<ssize_t> answers;
    bool ok;
    std::string taken;
    int err;
  } cases[] = {
      {"at once", {}, true, "abcdef", 0},
      {"short writes and interruptions", {2, -EINTR, 1, -EINTR, 3}, true, "abcdef", 0},
      {"a write that takes nothing", {4, 0}, false, "abcd", EIO},
      {"a failure part way", {1, -ENOSPC}, false, "a", ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers = c.answers;
    taken.clear();
    // Cleared so that no earlier error passes for this one. A write of 0 sets no errno, so the EIO
    // expected there has to come from WriteAll.
    errno = 0;
    EXPECT_EQ(rt::WriteAll(3, "abcdef", scriptedWrite), c.ok);
    EXPECT_EQ(taken, c.taken);
    if (!c.ok) {
      EXPECT_EQ(errno, c.err);
    }
  }
}

}  // namespace
