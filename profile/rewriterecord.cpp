// The record of an in-place rewrite under way: a line that names the form, then the
// rewritten file's path and the copy's path, each ended by a NUL byte (which no path
// holds). It is written to a new file, flushed and renamed into place, so a record is
// whole or absent.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "profile/internal/save.h"
#include "profile/profile.h"
#include "runtime/fd.h"

namespace pf {
namespace {

constexpr std::string_view firstLine = "vesk-tui rewrite 1\n";
constexpr size_t mostRecordBytes = 64 << 10;

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the directory at dir through calls, so that a rename or removal in it lasts.
void syncDirectoryOf(const SaveCalls& calls, const std::string& file) {
  const rt::Fd fd(calls.open(directoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0),
                  calls.close);
  if (fd) calls.fsync(fd.Get());
}

}  // namespace

rt::MaybeError WriteRewriteRecord(const SaveCalls& calls, const std::string& recordPath,
                                  const RewriteRecord& record) {
  std::string bytes(firstLine);
  bytes.append(record.path).push_back('\0');
  bytes.append(record.backup).push_back('\0');
  const std::string temp = recordPath + ".new";
  ::unlink(temp.c_str());  // one a killed save left; created exclusively below
  rt::Fd fd(calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600),
            calls.close);
  if (!fd) return rt::SystemError("open", temp, errno);
  auto fail = [&](std::string_view step, int err) -> rt::MaybeError {
    fd.Close();
    ::unlink(temp.c_str());
    return rt::SystemError(step, temp, err);
  };
  // With the real calls, not the test's: its writes stand for the profile's.
  if (!rt::WriteAll(fd.Get(), bytes)) return fail("write", errno);
  if (calls.fsync(fd.Get()) != 0) return fail("fsync", errno);
  if (fd.Close() != 0) return fail("close", errno);
  if (calls.rename(temp.c_str(), recordPath.c_str()) != 0) return fail("rename", errno);
  syncDirectoryOf(calls, recordPath);
  return std::nullopt;
}

void RemoveRewriteRecord(const SaveCalls& calls, const std::string& recordPath) {
  if (recordPath.empty()) return;
  if (::unlink(recordPath.c_str()) == 0) syncDirectoryOf(calls, recordPath);
}

std::optional<RewriteRecord> ReadRewriteRecord(const std::string& recordPath) {
  if (recordPath.empty()) return std::nullopt;
  const rt::Fd fd(::open(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string bytes(mostRecordBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > mostRecordBytes) return std::nullopt;
  bytes.resize(got);
  std::string_view rest(bytes);
  if (!rest.starts_with(firstLine)) return std::nullopt;
  rest.remove_prefix(firstLine.size());
  const size_t end = rest.find('\0');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  RewriteRecord record{std::string(rest.substr(0, end)), ""};
  rest.remove_prefix(end + 1);
  if (rest.empty() || rest.find('\0') != rest.size() - 1) return std::nullopt;
  record.backup = std::string(rest.substr(0, rest.size() - 1));
  return record;
}

}  // namespace pf
