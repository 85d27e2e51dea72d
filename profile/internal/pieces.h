// The save's pipeline of pieces: threads that make the pieces of a file ahead of the one
// thread that writes them in order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "profile/internal/save.h"

namespace pf {

/// Makes piece k into out, which comes empty.
using PieceMaker = std::function<void(size_t k, std::string& out)>;

/// Writes pieces 0 to count - 1 through write, in order, while up to `makers` threads
/// of its own make the next ones with make, at most `ahead` pieces made ahead of the one
/// being written. Each slot's buffer is reserved slotBytes by the calling thread first, so
/// that makers whose pieces fit allocate nothing (a thread's first allocation would give it
/// an arena of its own). False with errno set when a write failed (no piece is begun after
/// that) or make threw (ENOMEM). With no thread to be had, each piece is made on the
/// calling thread and written at once. Returns once every thread it started has ended.
bool WritePieces(const PartWriter& write, size_t count, const PieceMaker& make, size_t makers = 2,
                 size_t ahead = 4, size_t slotBytes = 0);

}  // namespace pf
