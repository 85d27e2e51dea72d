// The pieces of a save, made on threads of the save's own and written in order by the
// thread that saves, each written while the next ones are made.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "profile/internal/pieces.h"

namespace pf {
namespace {

// The pieces of a save on their way from the threads that make them to the one that
// writes them. Piece k is made in slot k % ahead once piece k - ahead has been written.
class PieceBoard {
 public:
  PieceBoard(size_t count, size_t ahead, size_t slotBytes)
      : count(count), slots(ahead), ready(ahead, false) {
    for (std::string& slot : slots) {
      try {
        slot.reserve(slotBytes);
      } catch (const std::bad_alloc&) {
        // the maker grows it as it goes, and fails there if it must
      }
    }
  }

  // A maker's: the next piece to make, once its slot is free; false when none is left or
  // the writing has stopped.
  bool Claim(size_t& k) {
    std::unique_lock lock(mu);
    if (next == count || stopped) return false;
    k = next++;
    slotFree.wait(lock, [&] { return k < written + slots.size() || stopped; });
    return !stopped;
  }
  // Where piece k is made: its slot, the maker's alone between Claim and Made.
  std::string& Slot(size_t k) { return slots[k % slots.size()]; }
  // A maker's: piece k is whole.
  void Made(size_t k) {
    {
      std::lock_guard lock(mu);
      ready[k % slots.size()] = true;
    }
    pieceReady.notify_one();
  }
  // A maker's: it threw; the writing stops.
  void Failed() {
    {
      std::lock_guard lock(mu);
      failed = stopped = true;
    }
    pieceReady.notify_one();
    slotFree.notify_all();
  }

  // The writer's: piece k once it is made, the writer's alone until Written; null when a
  // maker failed.
  const std::string* Await(size_t k) {
    std::unique_lock lock(mu);
    pieceReady.wait(lock, [&] { return ready[k % slots.size()] || failed; });
    return failed ? nullptr : &slots[k % slots.size()];
  }
  // The writer's: piece k is written, and its slot free.
  void Written(size_t k) {
    {
      std::lock_guard lock(mu);
      ready[k % slots.size()] = false;
      written = k + 1;
    }
    slotFree.notify_all();
  }
  // The writer's: no piece is to be begun any more.
  void Stop() {
    {
      std::lock_guard lock(mu);
      stopped = true;
    }
    slotFree.notify_all();
  }

 private:
  const size_t count;
  std::vector<std::string> slots;  // each guarded by its ready flag as the comments say
  std::mutex mu;
  std::condition_variable slotFree;    // for the makers
  std::condition_variable pieceReady;  // for the writer
  std::vector<bool> ready;             // guarded by mu, and so is the rest
  size_t next = 0;
  size_t written = 0;
  bool stopped = false;
  bool failed = false;
};

// A maker thread's work: pieces until none is left or the writing stops.
void makePieces(PieceBoard& board, const PieceMaker& make) {
  try {
    for (size_t k; board.Claim(k);) {
      std::string& out = board.Slot(k);
      out.clear();
      make(k, out);
      board.Made(k);
    }
  } catch (...) {  // the encoding fails only for want of memory
    board.Failed();
  }
}

// Each piece made on the calling thread and written at once, as WritePieces says.
bool makeAndWrite(const PartWriter& write, size_t count, const PieceMaker& make) {
  std::string piece;
  for (size_t k = 0; k < count; ++k) {
    piece.clear();
    try {
      make(k, piece);
    } catch (...) {
      errno = ENOMEM;
      return false;
    }
    if (!write(piece)) return false;
  }
  return true;
}

}  // namespace

bool WritePieces(const PartWriter& write, size_t count, const PieceMaker& make, size_t makers,
                 size_t ahead, size_t slotBytes) {
  PieceBoard board(count, ahead == 0 ? 1 : ahead, slotBytes);
  std::vector<std::thread> threads;
  try {
    const size_t wanted = std::max<size_t>(makers, 1);
    threads.reserve(wanted);
    while (threads.size() < wanted)
      threads.emplace_back(makePieces, std::ref(board), std::cref(make));
  } catch (...) {
    // As many makers as could be had; with none, the pieces are made here.
    if (threads.empty()) return makeAndWrite(write, count, make);
  }
  int err = 0;
  for (size_t k = 0; k < count && err == 0; ++k) {
    const std::string* piece = board.Await(k);
    if (piece == nullptr) {
      err = ENOMEM;
    } else if (!write(*piece)) {
      err = errno;
    } else {
      board.Written(k);
    }
  }
  board.Stop();
  for (std::thread& t : threads)
    t.join();
  errno = err;
  return err == 0;
}

}  // namespace pf
