#include "tui/changes.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include "runtime/fileid.h"
#include "runtime/files.h"
#include "runtime/fit.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "tui/changes_summary.h"
#include "tui/keymap.h"
#include "tui/styles.h"
#include "tui/warnings.h"

namespace tui {
namespace {

// The view's first line: what it shows, and its keys.
std::string headerText() {
  std::string keys;
  rt::AppendHints(keys, changesBindings, ~0U, std::string(rt::Glyph(" · ", " - ")).c_str());
  return "What the next save changes  (" + keys + ")";
}
// The threads that encode the next save's document and the one on disk; the file is read
// and decoded meanwhile, and the warnings about the lists are made on a thread of their own.
constexpr size_t sideThreads = 2;
constexpr size_t diskThreads = 3;

constexpr const char* noChanges = "No changes: the file on disk already holds this profile.";

// A warning or a message as lines of at most cols cells (0: one line), broken at spaces,
// so that none loses its end on a narrow screen. A warning quotes items, which may be
// long: no more of one is read than could fill rows lines (0: all of it is read).
std::vector<std::string> wrappedLines(std::string_view text, int cols, int rows) {
  if (cols <= 0) return {rt::ShowControls(text, false)};
  const std::string_view part =
      rows > 0 ? rt::LeadingChars(text, static_cast<size_t>(cols) * static_cast<size_t>(rows))
               : text;
  return rt::WrapAtSpaces(rt::ShowControls(part, false), cols, 2);
}

void appendWrapped(std::vector<std::string>& lines, std::string_view text, int cols, int rows,
                   const rt::Style* style = nullptr) {
  for (std::string& line : wrappedLines(text, cols, rows))
    lines.push_back(style ? style->Render(line) : std::move(line));
}

std::string lineOf(const DiffLine& line, int cols) {
  switch (line.kind) {
    case DiffLine::lineHunk:
      return helpStyle.Render(rt::ShownText(line.text, cols));
    case DiffLine::lineRemoved:
      return removedStyle.Render(rt::ShownText("-" + line.text, cols));
    case DiffLine::lineAdded:
      return addedStyle.Render(rt::ShownText("+" + line.text, cols));
    case DiffLine::lineContext:
    default:
      return rt::ShownText(" " + line.text, cols);
  }
}

}  // namespace

rt::Cmd CompareWithDiskCmd(std::uint64_t request, std::string path, pf::Profile profile,
                           EditorContent content, std::optional<KnownFile> known) {
  // The notes of the items a save adds look at the machine as it is when the view opens.
  rt::Cmd compare = [request, path = std::move(path), profile = std::move(profile),
                     content = std::move(content), known = std::move(known),
                     machine = CurrentNoteContext()]() -> rt::Msg {
    ChangesReadyMsg out;
    out.request = request;
    // The next save's document and the warnings about the lists are made beside the read of
    // the file on disk, which they do not need, each on a thread of its own.
    std::string next;
    std::vector<std::string> listWarnings;
    // The file as this run last read or wrote it, when it is still that file: what it holds
    // is known, and need not be read and decoded again.
    const bool stillKnown =
        known && known->id.exists && !path.empty() && rt::IdentityOf(path) == known->id;
    const std::string_view knownBytes =
        stillKnown && !known->written ? pf::SourceBytes(known->profile) : std::string_view();
    const bool useKnown = stillKnown && (known->written || !knownBytes.empty());
    std::vector<std::string> knownAddedNotes;
    const std::function<void()> sides[] = {
        [&] { next = pf::EncodeProfile(profile, sideThreads); },
        [&] {
          listWarnings = ContentWarnings(content);
          if (useKnown) knownAddedNotes = AddedItemNotes(known->profile, content, machine);
        },
    };
    constexpr size_t sideCount = std::size(sides);
    std::exception_ptr sideFailed[sideCount];
    std::optional<std::thread> beside[sideCount];
    for (size_t k = 0; k < sideCount; ++k) {
      const auto run = [&, k] {
        try {
          sides[k]();
        } catch (...) {
          sideFailed[k] = std::current_exception();
        }
      };
      try {
        beside[k].emplace(run);
      } catch (const std::system_error&) {
        run();  // no thread to be had: made here, first
      }
    }
    const auto sideDone = [&] {
      for (std::optional<std::thread>& t : beside) {
        if (t) t->join();
        t.reset();
      }
      for (const std::exception_ptr& failed : sideFailed) {
        if (failed) std::rethrow_exception(failed);
      }
    };
    // A throw below waits for the side's work first, which reads the capture.
    struct JoinAtEnd {
      std::optional<std::thread> (&threads)[sideCount];
      ~JoinAtEnd() {
        for (std::optional<std::thread>& t : threads) {
          if (t) t->join();
        }
      }
    } joinOnThrow{beside};
    if (useKnown) {
      // A file in the program's own layout holds no comments and no unknown members, and is
      // its own encoding.
      const bool ownLayout = known->written || pf::EncodesAs(known->profile, knownBytes);
      // Another layout may hold comments and unknown members, which the read noted, or
      // else only a second decode of the bytes finds: it runs beside the encoding and the
      // summary.
      std::vector<std::string> dropped;
      if (!ownLayout && known->notes) dropped = DroppedWarnings(*known->notes);
      std::exception_ptr decodeFailed;
      const auto decodeDropped = [&] {
        try {
          pf::DecodeNotes notes;
          if (pf::DecodeProfile(knownBytes, notes).Ok()) dropped = DroppedWarnings(notes);
        } catch (...) {
          decodeFailed = std::current_exception();
        }
      };
      std::optional<std::thread> decoding;
      struct JoinDecode {
        std::optional<std::thread>& thread;
        ~JoinDecode() {
          if (thread) thread->join();
        }
      } joinDecode{decoding};
      if (!ownLayout && !known->notes) {
        try {
          decoding.emplace(decodeDropped);
        } catch (const std::system_error&) {
          decodeDropped();  // no thread to be had: decoded here, first
        }
      }
      const std::string made =
          ownLayout && !known->written ? "" : pf::EncodeProfile(known->profile, diskThreads);
      const std::string_view encoded = ownLayout && !known->written ? knownBytes : made;
      if (!ownLayout) out.warnings.push_back(LayoutWarning(knownBytes, encoded));
      out.summary = ChangeSummary(known->profile, profile);
      if (decoding) decoding->join();
      decoding.reset();
      if (decodeFailed) std::rethrow_exception(decodeFailed);
      for (std::string& w : dropped)
        out.warnings.push_back(std::move(w));
      sideDone();
      for (std::string& w : listWarnings)
        out.warnings.push_back(std::move(w));
      for (std::string& w : knownAddedNotes)
        out.warnings.push_back(std::move(w));
      out.diff = DiffDocuments(encoded, next);
      return out;
    }
    // A file that does not exist yet holds nothing, which a save creates.
    const bool missing = !path.empty() && !rt::MayExist(path);
    rt::Result<std::string> disk =
        path.empty() ? rt::Result<std::string>(rt::Error{"no profile path: HOME is not set"})
        : missing    ? std::string()
                     : rt::ReadRegularFile(path);
    pf::DecodeNotes notes;
    rt::Result<pf::Profile> onDisk = !disk.Ok() ? rt::Result<pf::Profile>(disk.Err())
                                     : missing  ? pf::Profile{}
                                                : pf::DecodeProfile(disk.Value(), notes);
    if (!onDisk.Ok()) {
      // Nothing on disk is known to be kept: the whole next save is shown as added.
      out.err = onDisk.Err().message;
      sideDone();
      out.warnings = std::move(listWarnings);
      for (std::string& w : AddedItemNotes(pf::Profile{}, content, machine))
        out.warnings.push_back(std::move(w));
      out.summary = ChangeSummary(pf::Profile{}, profile);
      out.diff = DiffDocuments("", next);
      return out;
    }
    const std::string encoded = missing ? "" : pf::EncodeProfile(onDisk.Value(), diskThreads);
    if (std::string layout = LayoutWarning(disk.Value(), encoded); !layout.empty())
      out.warnings.push_back(std::move(layout));
    for (std::string& w : DroppedWarnings(notes))
      out.warnings.push_back(std::move(w));
    out.summary = ChangeSummary(onDisk.Value(), profile);
    sideDone();
    for (std::string& w : listWarnings)
      out.warnings.push_back(std::move(w));
    for (std::string& w : AddedItemNotes(onDisk.Value(), content, machine))
      out.warnings.push_back(std::move(w));
    out.diff = DiffDocuments(encoded, next);
    return out;
  };
  // Out of memory while reading or comparing: the view says so instead of waiting.
  return rt::OnThrowCmd(std::move(compare), [request](rt::Error err) {
    ChangesReadyMsg out;
    out.request = request;
    out.failed = std::move(err.message);
    return rt::Msg(std::move(out));
  });
}

std::vector<std::string> ChangesView::Lines(int cols, int rows) const {
  std::vector<std::string> lines;
  appendWrapped(lines, headerText(), cols, rows);
  if (loading) {
    appendWrapped(lines, "Reading the file on disk...", cols, rows);
    return lines;
  }
  for (const std::string& w : result.warnings)
    appendWrapped(lines, "! " + w, cols, rows, &errorStyle);
  if (!result.warnings.empty()) lines.emplace_back();
  if (!result.failed.empty()) {
    appendWrapped(lines, "Changes: " + result.failed, cols, rows, &errorStyle);
    return lines;
  }
  if (!result.err.empty()) {
    appendWrapped(lines,
                  "Cannot read the file on disk: " + result.err +
                      ". The whole of the next save is shown as added.",
                  cols, rows, &errorStyle);
    lines.emplace_back();
  }
  for (const std::string& line : result.summary)
    appendWrapped(lines, line, cols, rows);
  if (!result.summary.empty()) lines.emplace_back();
  if (result.diff.tooLarge) {
    const std::int64_t removed = result.diff.removed, added = result.diff.added;
    appendWrapped(lines,
                  "Too many changes to show line by line: " + GroupedNumber(removed) +
                      (removed == 1 ? " line on disk becomes " : " lines on disk become ") +
                      GroupedNumber(added) + (added == 1 ? " new line." : " new lines."),
                  cols, rows);
  } else if (result.diff.lines.empty()) {
    appendWrapped(lines, noChanges, cols, rows);
  } else {
    for (const DiffLine& line : result.diff.lines)
      lines.push_back(lineOf(line, cols));
  }
  return lines;
}

std::int64_t ChangesView::MaxScroll(int rows, int cols) const {
  if (rows <= 0) return 0;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(Lines(cols, rows).size()) - rows);
}

std::string ChangesView::View(int rows, int cols) const {
  const std::vector<std::string> lines = Lines(cols, rows);
  const auto count = static_cast<std::int64_t>(lines.size());
  const std::int64_t first = std::clamp<std::int64_t>(scroll, 0, MaxScroll(rows, cols));
  std::int64_t last = rows > 0 ? std::min(count, first + rows) : count;
  // While lines are below, the last row says how many, in place of one of them.
  const bool more = last < count && last - first > 1;
  if (more) --last;
  std::string out;
  for (std::int64_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out += lines[static_cast<size_t>(i)];
  }
  if (more) out += "\n" + helpStyle.Render(rt::MoreBelow(count - last));
  return out;
}

}  // namespace tui
