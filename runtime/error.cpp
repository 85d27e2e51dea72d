/*
 * Joins the step, the path and the reason of a failure into one message. Only that text goes into
 * the Error, so the error number cannot be read back from it later.
 */
#include "runtime/error.h"

#include <cctype>
#include <cstring>

namespace rt {

std::string ErrnoText(int errnum) {
  std::string text = std::strerror(errnum);
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Error SystemError(std::string_view step, std::string_view path, int errnum) {
  std::string text;
  text.append(step).append(" ").append(path).append(": ").append(ErrnoText(errnum));
  return Error{std::move(text)};
}

Error NotRegularFileError(std::string_view step, std::string_view path) {
  std::string text;
  text.append(step).append(" ").append(path).append(": not a regular file");
  return Error{std::move(text)};
}

// The shift drops a part of a MiB: a bound of 1572864 bytes is told as "1 MiB".
Error TooLargeError(std::string_view path, size_t maxBytes) {
  std::string text = "read ";
  text.append(path).append(": larger than ").append(std::to_string(maxBytes >> 20)).append(" MiB");
  return Error{std::move(text)};
}

}  // namespace rt
