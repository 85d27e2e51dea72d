// A program run in a pseudo-terminal whose screen is kept by a terminal emulator, driven
// from the calling thread alone: queued input is written and output read in one poll loop,
// so a wait ends as soon as the screen shows what it waits for.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;

namespace bench {

class PtySession {
 public:
  /// An emulated terminal of cols x rows cells, nothing running on it yet.
  PtySession(int cols, int rows);
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  /// Kills the program if it still runs.
  ~PtySession();

  /// Starts argv[0] with exactly env in dir, the terminal as its controlling terminal;
  /// false when the pseudo-terminal cannot be made.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& dir);
  /// Queues bytes to type; they are written while waiting.
  void Type(std::string_view bytes);
  /// Writes queued input and reads output until done() holds; false on timeout or when
  /// the program's end of the terminal is gone first.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::microseconds timeout);
  /// True while queued input remains unwritten.
  bool Typing() const { return pending.size() > sent; }

  /// True when some row of the screen contains text.
  bool Shows(std::string_view text) const;
  /// The text of a row (0 is the top), trailing blanks dropped.
  std::string Row(int row) const;
  /// The whole screen, one row a line, for messages.
  std::string Dump() const;

  /// The program's process id; 0 before Start.
  pid_t Pid() const { return pid; }
  /// Ends the program with SIGTERM (SIGKILL if it lingers), reads what it still writes and
  /// reaps it; its resource usage, as wait4 reports it.
  struct rusage Stop();

 private:
  bool pump(int timeoutMs);
  static void answer(const char* bytes, size_t len, void* user);

  int rows, cols;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int master = -1;
  pid_t pid = 0;
  bool gone = false;
  std::string pending;  // input queued, of which the first sent bytes are written
  size_t sent = 0;
};

}  // namespace bench
