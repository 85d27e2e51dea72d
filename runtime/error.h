// Failures as values: an Error carries the text shown to the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace rt {

/// A failure, told by its message text.
struct Error {
  std::string message;
};

/// "error or none", the result of an operation that yields nothing else.
using MaybeError = std::optional<Error>;

/// An operating-system failure worded "<step> <path>: <reason in lower case>",
/// e.g. "open /home/u/x.json: no such file or directory".
Error SystemError(std::string_view step, std::string_view path, int errnum);

/// The refusal of anything that is no regular file (a pipe, a device), worded as a system
/// failure: "<step> <path>: not a regular file".
Error NotRegularFileError(std::string_view step, std::string_view path);

/// The refusal of a file of more than maxBytes, before it is read: "read <path>: larger
/// than <maxBytes in MiB> MiB".
Error TooLargeError(std::string_view path, size_t maxBytes);

/// The system's description of errnum, in lower case ("permission denied").
std::string ErrnoText(int errnum);

/// A value or the Error that stands in for it.
template <class T>
class Result {
 public:
  Result(T value) : state(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state(std::move(error)) {}  // NOLINT: implicit by design

  /// True when the result holds a value.
  bool Ok() const { return std::holds_alternative<T>(state); }
  /// The value; only when Ok().
  const T& Value() const& { return std::get<T>(state); }
  T&& Value() && { return std::get<T>(std::move(state)); }
  /// The error; only when !Ok().
  const Error& Err() const { return std::get<Error>(state); }

 private:
  std::variant<T, Error> state;
};

}  // namespace rt
