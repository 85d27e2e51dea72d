// Running a child in the foreground on the runtime's terminal.
#pragma once

#include "runtime/error.h"
#include "runtime/process.h"

namespace rt {

/// Runs child with standard input inFd, standard output outFd and this process's standard
/// error, with every signal at its default but those this process was started with ignored
/// (ChildDefaultSignals) and an empty signal mask, and waits for it to end.
/// Returns "start <path>: <reason>" when it could not start, the wait status's error when
/// it did not exit with status 0, else none.
MaybeError RunHandedOver(const ChildSpec& child, int inFd, int outFd);

}  // namespace rt
