#include "tui/draft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "runtime/files.h"
#include "runtime/path.h"
#include "tui/state.h"

namespace tui {
namespace {

constexpr std::string_view firstLine = "vesk-tui draft 1";

std::string escaped(std::string_view item) {
  std::string out;
  out.reserve(item.size());
  for (char c : item) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    if (line[i] == '\\') {
      out += '\\';
    } else if (line[i] == 'n') {
      out += '\n';
    } else if (line[i] == 'r') {
      out += '\r';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Reads the lines of a text one by one.
class lineReader {
 public:
  explicit lineReader(std::string_view text) : text(text) {}
  std::optional<std::string_view> next() {
    if (pos >= text.size()) return std::nullopt;
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in a line feed
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
  }
  bool atEnd() const { return pos == text.size(); }

 private:
  std::string_view text;
  size_t pos = 0;
};

std::optional<size_t> number(std::string_view text) {
  size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

std::string DraftPath() {
  return InStateDir("scrivlet-velmora.draft");
}

std::string EncodeDraft(const EditorContent& content) {
  std::string out(firstLine);
  out += "\nblock ";
  out += content.netBlock ? "yes" : "no";
  out += '\n';
  for (const pf::TextList& list : content.lists) {
    if (!list) {
      out += "absent\n";
      continue;
    }
    out += "items " + std::to_string(list->size()) + "\n";
    for (std::string_view item : *list)
      out += escaped(item) + "\n";
  }
  return out;
}

std::optional<EditorContent> DecodeDraft(std::string_view bytes) {
  lineReader lines(bytes);
  if (lines.next() != firstLine) return std::nullopt;
  EditorContent content;
  const std::optional<std::string_view> block = lines.next();
  if (block == "block yes") {
    content.netBlock = true;
  } else if (block != "block no") {
    return std::nullopt;
  }
  for (pf::TextList& list : content.lists) {
    const std::optional<std::string_view> head = lines.next();
    if (!head) return std::nullopt;
    if (*head == "absent") continue;
    if (!head->starts_with("items ")) return std::nullopt;
    const std::optional<size_t> count = number(head->substr(6));
    if (!count || *count > bytes.size()) return std::nullopt;
    pf::TextList::Items& items = list.Edit();
    items.reserve(*count);
    for (size_t i = 0; i < *count; ++i) {
      const std::optional<std::string_view> line = lines.next();
      if (!line) return std::nullopt;
      std::optional<std::string> item = unescaped(*line);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
  }
  if (!lines.atEnd()) return std::nullopt;
  return content;
}

std::optional<FoundDraft> FindDraft(const std::string& path, const std::string& profilePath) {
  if (path.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  struct stat profile {};
  if (!profilePath.empty() && ::stat(profilePath.c_str(), &profile) == 0) {
    const bool newer = st.st_mtim.tv_sec != profile.st_mtim.tv_sec
                           ? st.st_mtim.tv_sec > profile.st_mtim.tv_sec
                           : st.st_mtim.tv_nsec > profile.st_mtim.tv_nsec;
    if (!newer) return std::nullopt;
  }
  const rt::Result<std::string> bytes = rt::ReadRegularFile(path);
  if (!bytes.Ok()) return std::nullopt;
  std::optional<EditorContent> content = DecodeDraft(bytes.Value());
  if (!content) return std::nullopt;
  return FoundDraft{std::move(*content), st.st_mtim.tv_sec};
}

std::string DraftNotice(std::time_t written) {
  struct tm local {};
  char when[64] = "";
  if (::localtime_r(&written, &local) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  }
  return std::string("Unsaved edits from ") + when +
         " were kept: press R on the Editor tab to restore them";
}

DraftStore::DraftStore(std::string path) : path(std::move(path)) {}

std::uint64_t DraftStore::NextTicket() {
  std::lock_guard lock(mu);
  return ++issued;
}

rt::MaybeError DraftStore::Write(std::uint64_t ticket, const EditorContent& content) {
  const std::string bytes = EncodeDraft(content);
  std::lock_guard lock(mu);
  if (ticket < done || path.empty()) return std::nullopt;
  done = ticket;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) {
    if (rt::MaybeError err = rt::MakeDirectories(path.substr(0, slash))) return err;
  }
  // A new file beside the draft, renamed over it once whole: a draft is never half written.
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return rt::SystemError("open", temp, errno);
  if (::fchmod(fd, 0600) != 0 || !rt::WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    const rt::Error err = rt::SystemError("write", temp, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  }
  if (::close(fd) != 0) {
    const rt::Error err = rt::SystemError("close", temp, errno);
    ::unlink(temp.c_str());
    return err;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const rt::Error err = rt::SystemError("rename", temp, errno);
    ::unlink(temp.c_str());
    return err;
  }
  return std::nullopt;
}

void DraftStore::Remove(std::uint64_t ticket) {
  std::lock_guard lock(mu);
  if (ticket < done || path.empty()) return;
  done = ticket;
  ::unlink(path.c_str());
}

rt::Cmd writeDraftCmd(std::shared_ptr<DraftStore> store, std::uint64_t ticket,
                      EditorContent content) {
  return [store = std::move(store), ticket, content = std::move(content)]() -> rt::Msg {
    return draftWrittenMsg{store->Write(ticket, content)};
  };
}

}  // namespace tui
