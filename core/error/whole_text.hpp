// The whole text of an error. `what()` is a C string and stops at the first NUL, which a quoted
// outside text (git's or gh's standard error, a reader's input, a host's answer) may hold. An
// error that may quote one keeps its text in a `WholeTextError` besides its standard base, and
// every message built from an error is built from `error_message`.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vesk::core {

// The second base of such an error. The first stays what callers catch it by: a
// std::runtime_error built from the same text, or a std::exception whose `what()` returns
// `message().c_str()`.
class WholeTextError {
 public:
  // The whole text, NULs included.
  const std::string& message() const { return message_; }

 protected:
  explicit WholeTextError(std::string message) : message_(std::move(message)) {}
  WholeTextError(const WholeTextError&) = default;
  WholeTextError(WholeTextError&&) = default;
  WholeTextError& operator=(const WholeTextError&) = default;
  WholeTextError& operator=(WholeTextError&&) = default;
  virtual ~WholeTextError() = default;

 private:
  std::string message_;
};

// The whole text of an error: the message of one that keeps it, else `what()`.
std::string error_message(const std::exception& error);

}  // namespace vesk::core
