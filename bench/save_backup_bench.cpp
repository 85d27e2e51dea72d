// "s" to "Saved & validated" at 10 MB, the backup included, against the floor of a durable
// write of the same bytes with the validation; and the save's peak memory.
//
//   save_backup_bench [rounds]
//
// Contestants, interleaved round by round in turns that rotate, in one run:
//   floor  the encoded bytes (made before the clock starts) written to a new file, fsync,
//          rename over the profile, the directory flushed, then the validation
//   save   what the save Command does: SaveQueue::Write (outside-change check, the backup,
//          the encoding in pieces, the durable steps) and the validation; then, off the
//          clock and timed apart, what the program does once the save has replied
//          (SaveQueue::TidyBackups: the oldest backup beyond ten removed)
//   copy   the backup made as a flushed copy of the old file and the backups pruned, then
//          pf::SaveProfile and the validation: the road a backup took before the old file
//          was kept by a link
// Each save writes a state of its own, made before its clock starts from the profile as the
// program holds it (loaded from the file, then one item of one list changed, which unpacks
// that list), so each save changes the file and keeps a backup no earlier one holds. The
// validator is a stand-in that answers at once, the same for all. "plain" is
// pf::SaveProfile with no backup and the validation, to show what the backup adds.
//
// The peak memory (VmHWM), before and after one save: in a process of its own that loads
// the profile, waits for the load to be done and changes an item; and in vesk-tui itself,
// in a pseudo-terminal (three runs). Each as the process has it (the load's own peak
// included) and with the peak set back just before the save, which shows what the save
// itself adds.
//
// Targets: the save at most 1.3 times the floor, and no higher a peak after the save than
// before it. The figures, with their commands, are in bench/README.md.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/generated_profile.h"
#include "bench/installed_home.h"
#include "bench/interleave.h"
#include "bench/pty_session.h"
#include "profile/profile.h"
#include "runtime/backup.h"
#include "runtime/fileid.h"
#include "tui/backup.h"
#include "tui/save.h"
#include "tui/vesk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One field of /proc/PID/status in KiB ("VmHWM"), or -1; "self" for this process.
long statusKiB(const char* field, const std::string& pid = "self") {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.starts_with(want)) return std::stol(line.substr(want.size()));
  }
  return -1;
}

void writeFloor(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".floor-new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
  if (::rename(temp.c_str(), path.c_str()) != 0) std::abort();
  const int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
}

// Whether the file at path is still mapped into this process: a large profile is mapped by
// the load and then made the process's own on a thread of the load's.
bool stillMapped(const std::string& path, const std::string& pid = "self") {
  std::ifstream in("/proc/" + pid + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    if (line.ends_with(path)) return true;
  }
  return false;
}

// The real program's peak around one save: vesk-tui of this build in a pseudo-terminal with
// the generated profile, the load done (its copy of the mapped file made), one item deleted
// and the draft of that edit written (half a second after it); VmHWM read before "s" and
// once "Saved & validated" is on screen, as the process has it and with its peak set back
// just before "s" (clear_refs). Also whether the backup is a link to the replaced file (the
// draft's base is a second name of it) and the time from "s" to "Saved & validated", which
// the stand-in validator's reading of the whole file dominates. None when a step timed out.
struct TerminalPeak {
  long before = -1, after = -1;            // VmHWM, the load's peak included
  long resetBefore = -1, resetAfter = -1;  // the peak set back before "s"
  long anonBefore = -1, anonAfter = -1, fileBefore = -1, fileAfter = -1;
  bool linked = false;
  double saveMs = -1;
};

std::optional<TerminalPeak> terminalPeak(const std::string& profileText) {
  using namespace std::chrono_literals;
  const bench::InstalledHome home(profileText);
  bench::PtySession pty(80, 24);
  if (!pty.Start({VESK_TUI_BINARY}, home.Env(), home.WorkDir())) return std::nullopt;
  if (!pty.WaitUntil([&] { return pty.Shows("q:quit"); }, 30s)) return std::nullopt;
  pty.Type("\t");
  if (!pty.WaitUntil([&] { return pty.Shows("\u2502 > "); }, 30s)) return std::nullopt;
  const std::string pid = std::to_string(pty.Pid());
  for (int i = 0; i < 5000 && stillMapped(home.ProfilePath(), pid); ++i)
    ::usleep(1000);
  pty.Type("x");
  if (!pty.WaitUntil([&] { return pty.Shows("vesk-tui *"); }, 10s)) return std::nullopt;
  (void)pty.WaitUntil([] { return false; }, 1500ms);  // the draft written meanwhile
  TerminalPeak peak;
  peak.before = statusKiB("VmHWM", pid);
  peak.anonBefore = statusKiB("RssAnon", pid);
  peak.fileBefore = statusKiB("RssFile", pid);
  std::ofstream("/proc/" + pid + "/clear_refs") << "5";
  peak.resetBefore = statusKiB("VmHWM", pid);
  struct stat replaced;
  if (::stat(home.ProfilePath().c_str(), &replaced) != 0) return std::nullopt;
  const auto start = Clock::now();
  pty.Type("s");
  if (!pty.WaitUntil([&] { return pty.Shows("Saved & validated"); }, 30s)) return std::nullopt;
  peak.saveMs = msSince(start);
  peak.resetAfter = statusKiB("VmHWM", pid);
  peak.after = std::max(peak.before, peak.resetAfter);
  peak.anonAfter = statusKiB("RssAnon", pid);
  peak.fileAfter = statusKiB("RssFile", pid);
  for (const auto& entry : fs::directory_iterator(home.Home() + "/.local/state/vesk-tui/backups")) {
    struct stat kept;
    peak.linked =
        peak.linked || (::stat(entry.path().c_str(), &kept) == 0 && kept.st_ino == replaced.st_ino);
  }
  pty.Stop();
  return peak;
}

}  // namespace

// The memory probe: loads the profile at path as the program does, waits until the load is
// done (its copy of the mapped file made), changes one item, then saves it once through
// the save queue and validates; prints the peak before and after. Twice: as the process
// has it, the load's own peak (the mapped file and its copy at once) included, and with
// the peak set back to what is resident just before the save (clear_refs), which shows
// what the save itself adds.
int MemoryProbe(const std::string& path) {
  rt::Result<pf::Profile> loaded = pf::LoadProfile(path);
  if (!loaded.Ok()) return 1;
  for (int i = 0; i < 2000 && stillMapped(path); ++i)
    ::usleep(1000);
  const bool settled = !stillMapped(path);
  pf::Profile edited = std::move(loaded).Value();
  edited.Commands.Allow.Edit()[0] = "/home/user/changed-item.txt";
  tui::SaveQueue queue("");
  const long loadPeak = statusKiB("VmHWM");
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKiB("VmHWM");
  const long anonBefore = statusKiB("RssAnon"), fileBefore = statusKiB("RssFile");
  const tui::SaveOutcome out = queue.Write(queue.NextTicket(), path, edited, rt::IdentityOf(path));
  const long anonSaved = statusKiB("RssAnon"), fileSaved = statusKiB("RssFile");
  const tui::ValidationRun run = tui::RunValidation();
  queue.TidyBackups();
  const long after = statusKiB("VmHWM");
  const long anonAfter = statusKiB("RssAnon"), fileAfter = statusKiB("RssFile");
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  std::printf(
      "peak memory (VmHWM) of a process that loaded the profile (%s) and changed an item: "
      "%.2f MiB before the save, the load's peak; %.2f MiB after the save and the validation "
      "(save %s, backup note \"%s\", validation \"%s\")\n"
      "  with the peak set back before the save: %.2f MiB before, %.2f MiB after (%+.3f MiB)\n"
      "  resident anonymous (RssAnon) %.2f MiB before, %.2f after the save, %.2f after the "
      "validation; resident file pages, the program's code among them (RssFile) %.2f, %.2f, "
      "%.2f MiB\n",
      settled ? "its copy made" : "its copy NOT made after 2 s", mib(loadPeak),
      mib(std::max(loadPeak, after)), out.err ? out.err->message.c_str() : "ok",
      out.backupNote.c_str(), run.output.c_str(), mib(before), mib(after), mib(after - before),
      mib(anonBefore), mib(anonSaved), mib(anonAfter), mib(fileBefore), mib(fileSaved),
      mib(fileAfter));
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--memory") return MemoryProbe(argv[2]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::string tmp = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp";
  std::string root = tmp + "/vesk-save-bench-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) return 1;
  const std::string home = root + "/home";
  fs::create_directories(home + "/.config/vesk/profiles");
  fs::create_directories(root + "/bin");
  {
    std::ofstream(root + "/bin/vesk") << "#!/bin/sh\necho \"valid $*\"\n";
    fs::permissions(root + "/bin/vesk", fs::perms::owner_all);
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PATH", (root + "/bin:/usr/bin:/bin").c_str(), 1);
  const std::string path = home + "/.config/vesk/profiles/scrivlet-velmora.json";

  const std::string baseBytes =
      pf::EncodeProfile(bench::GeneratedProfile(bench::Shape::shapeSpread, 200'000));
  std::ofstream(path, std::ios::binary) << baseBytes;
  std::printf("profile: %.2f MB\n", static_cast<double>(baseBytes.size()) / 1e6);
  // The profile as the program holds it: read from the file, its lists packed in its bytes
  // until one is changed.
  rt::Result<pf::Profile> read = pf::LoadProfile(path);
  if (!read.Ok()) return 1;
  const pf::Profile base = std::move(read).Value();

  // Peak memory of one save, in a process of its own that has held nothing else.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const char* args[] = {"/proc/self/exe", "--memory", path.c_str(), nullptr};
    ::execv(args[0], const_cast<char* const*>(args));
    ::_exit(127);
  }
  ::waitpid(child, nullptr, 0);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << baseBytes;
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  for (int run = 0; run < 3; ++run) {
    const std::optional<TerminalPeak> peak = terminalPeak(baseBytes);
    if (!peak) {
      std::printf("vesk-tui in a terminal: a step timed out\n");
      continue;
    }
    std::printf(
        "vesk-tui in a terminal, one item deleted, \"s\": VmHWM %.2f MiB before, %.2f MiB after "
        "(the load's peak included); set back before \"s\": %.2f -> %.2f MiB (%+.3f); RssAnon "
        "%.2f -> %.2f, RssFile %.2f -> %.2f MiB; backup %s; \"s\" to \"Saved\" %.0f ms\n",
        mib(peak->before), mib(peak->after), mib(peak->resetBefore), mib(peak->resetAfter),
        mib(peak->resetAfter - peak->resetBefore), mib(peak->anonBefore), mib(peak->anonAfter),
        mib(peak->fileBefore), mib(peak->fileAfter), peak->linked ? "a link" : "a copy",
        peak->saveMs);
  }
  std::fflush(stdout);

  tui::SaveQueue queue("");
  pf::Profile current;
  std::string currentBytes;  // the floor's: encoded before its clock starts
  std::vector<double> floorMs, saveMs, copyMs, plainMs, saveRatio, copyRatio, tidyMs;
  const std::function<double()> contestants[4] = {
      [&] {
        const auto start = Clock::now();
        writeFloor(path, currentBytes);
        (void)tui::RunValidation();
        return msSince(start);
      },
      [&] {
        const auto start = Clock::now();
        const tui::SaveOutcome out =
            queue.Write(queue.NextTicket(), path, current, rt::IdentityOf(path));
        if (out.err || !out.backupNote.empty()) std::abort();
        (void)tui::RunValidation();
        const double ms = msSince(start);
        // What the program does once the save has replied, timed apart.
        const auto tidy = Clock::now();
        queue.TidyBackups();
        tidyMs.push_back(msSince(tidy));
        return ms;
      },
      [&] {
        const auto start = Clock::now();
        const rt::Result<rt::KeptBackup> kept = tui::BackupProfile(path, rt::backupCopy);
        if (!kept.Ok()) std::abort();
        tui::PruneBackups(kept.Value().path);
        if (pf::SaveProfile(path, current)) std::abort();
        (void)tui::RunValidation();
        return msSince(start);
      },
      [&] {
        const auto start = Clock::now();
        if (pf::SaveProfile(path, current)) std::abort();
        (void)tui::RunValidation();
        return msSince(start);
      },
  };
  const int warmUp = 3;
  for (int r = 0; r < rounds + warmUp; ++r) {
    double ms[4];
    for (int k = 0; k < 4; ++k) {
      const int c = (r + k) % 4;
      current = base;
      current.Commands.Allow.Edit()[0] =
          "/home/user/saved-" + std::to_string(r) + "-" + std::to_string(c) + ".txt";
      currentBytes = c == 0 ? pf::EncodeProfile(current) : std::string();
      ms[c] = contestants[c]();
    }
    if (r < warmUp) continue;
    floorMs.push_back(ms[0]);
    saveMs.push_back(ms[1]);
    copyMs.push_back(ms[2]);
    plainMs.push_back(ms[3]);
    saveRatio.push_back(ms[1] / ms[0]);
    copyRatio.push_back(ms[2] / ms[0]);
  }
  std::printf("%d rounds after %d warm-up rounds; median (p10, p90)\n", rounds, warmUp);
  auto row = [](const char* name, const std::vector<double>& v, const char* unit) {
    std::printf("  %-46s %7.2f %s (%.2f, %.2f)\n", name, bench::Median(v), unit,
                bench::Quantile(v, 0.1), bench::Quantile(v, 0.9));
  };
  row("floor: write, fsync, rename, dir fsync, validate", floorMs, "ms");
  row("save: SaveQueue::Write (backup by link), validate", saveMs, "ms");
  row("copy: backup by flushed copy, save, validate", copyMs, "ms");
  row("pf::SaveProfile alone, no backup, validate", plainMs, "ms");
  row("after the save replied: TidyBackups (not timed above)", tidyMs, "ms");
  std::printf(
      "  save / floor: ratio of the medians %.3f; round by round %.3f (%.3f, %.3f)\n"
      "  copy / floor: ratio of the medians %.3f; round by round %.3f (%.3f, %.3f)\n",
      bench::Median(saveMs) / bench::Median(floorMs), bench::Median(saveRatio),
      bench::Quantile(saveRatio, 0.1), bench::Quantile(saveRatio, 0.9),
      bench::Median(copyMs) / bench::Median(floorMs), bench::Median(copyRatio),
      bench::Quantile(copyRatio, 0.1), bench::Quantile(copyRatio, 0.9));
  fs::remove_all(root);
  return 0;
}
