// The terminal a run takes: where keys are read and frames drawn, raw mode, the alternate
// screen and the cursor, and putting all of it back on every way out.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/fd.h"

namespace rt {

/// The system calls the terminal layer makes, so tests can stand in for them or make them
/// fail. Each reports failure as its system call does (-1 and errno).
struct TerminalSys {
  int (*open)(const char* path, int flags);
  int (*isatty)(int fd);
  int (*tcgetattr)(int fd, struct termios* mode);
  int (*tcsetattr)(int fd, int when, const struct termios* mode);
  int (*getWinSize)(int fd, struct winsize* size);
  ssize_t (*write)(int fd, const void* bytes, size_t len);
};

/// The real system calls.
const TerminalSys& SystemTerminalSys();

/// Where a terminal reads keys and draws, and how it is taken.
struct TerminalConfig {
  /// Where keys are read; -1 for standard input when it is a terminal, else /dev/tty.
  int inputFd = -1;
  /// Where frames are drawn; -1 for standard output.
  int outputFd = -1;
  /// Take the alternate screen buffer while the terminal is held.
  bool altScreen = false;
  /// The system calls to make; null for the real ones.
  const TerminalSys* sys = nullptr;
};

/// A terminal size in cells.
struct TermSize {
  int cols = 80;
  int rows = 24;
};

/// The terminal mode for reading keys one byte at a time: no echo, no line editing, no
/// signals from keys, no flow control, no output post-processing.
struct termios RawMode(const struct termios& from);

/// A terminal held by a run. While held it is in raw mode with the cursor hidden (and on
/// the alternate screen when asked), with mouse reporting and the keypad's application
/// mode turned off and bracketed paste turned on and line wrapping off each time it is
/// taken (and back again when it is given back); any signal that ends the process (but
/// SIGKILL) puts it back before the process dies, and sends the children still running
/// SIGTERM. A signal found ignored stays ignored; a fault found ignored is let go by only
/// when another process sends it (a real one ends the process, so the terminal is put back).
class Terminal {
 public:
  /// Opens the terminal and takes it, or fails with nothing written to it.
  static Result<std::unique_ptr<Terminal>> Open(const TerminalConfig& config);

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  /// Gives the terminal back if it is still held, and closes what Open opened.
  ~Terminal();

  /// The descriptor keys are read from.
  int InputFd() const { return inFd; }
  /// The descriptor frames are drawn on.
  int OutputFd() const { return outFd; }
  /// True when the output is a terminal (only then are sizes reported to the model).
  bool OutputIsTerminal() const { return outIsTerminal; }
  /// True between a take and a release.
  bool Held() const { return held; }

  /// The current size of the terminal drawn on (or read from); 80x24 when unknown.
  TermSize Size() const;

  /// Writes all of bytes, looping on partial writes and interruptions.
  MaybeError Write(std::string_view bytes) const;

  /// Gives the terminal back as it was found: attributes reset, cursor shown, alternate
  /// screen left, the original mode restored. Does nothing when not held.
  MaybeError Release();

  /// Takes the terminal again, after Release or after the process was stopped and continued
  /// from outside: the modes whatever ran meanwhile may have set reset (a soft reset, insert
  /// and origin mode, cursor keys, margins, scroll region, wrapping, character set), then
  /// raw mode, the alternate screen cleared, the cursor hidden, reports off.
  MaybeError TakeBack();

 private:
  Terminal() = default;
  std::string enterBytes() const;
  std::string leaveBytes() const;
  void armFatalRestore();

  const TerminalSys* sys = nullptr;
  int inFd = -1;
  int outFd = -1;
  Fd ownedIn;  // /dev/tty when no input was given and standard input is no terminal
  bool outIsTerminal = false;
  bool altScreen = false;
  bool held = false;
  bool fatalHandlers = false;
  struct termios original {};
};

}  // namespace rt
