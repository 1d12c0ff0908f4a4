// The one failure type of the JSON reader and writer.
//
// `message()` is the full text: the failure followed by " at line L column C" when it was read
// from text, the failure alone when it came from an already parsed value or from writing. A
// failure can quote a NUL from its input; `what()` stops there, so messages are built from
// `message()`.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vesk::core::json {

class Error : public std::runtime_error {
 public:
  // A failure without a place (parsed values, writing, or a place to be fixed later).
  explicit Error(std::string text)
      : std::runtime_error(text), text_(std::move(text)), message_(text_) {}
  Error(std::string text, size_t line, size_t column)
      : std::runtime_error(text + " at line " + std::to_string(line) + " column " +
                           std::to_string(column)),
        text_(std::move(text)),
        message_(text_ + " at line " + std::to_string(line) + " column " + std::to_string(column)),
        line_(line),
        column_(column) {}

  // The failure with its place, whole.
  const std::string& message() const { return message_; }

  // The failure without its place.
  const std::string& text() const { return text_; }
  bool has_place() const { return line_ != 0; }
  size_t line() const { return line_; }
  size_t column() const { return column_; }

 private:
  std::string text_;
  std::string message_;
  size_t line_ = 0;
  size_t column_ = 0;
};

}  // namespace vesk::core::json
