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

#include "core/error/whole_text.hpp"

namespace vesk::core::json {

class Error : public std::runtime_error, public WholeTextError {
 public:
  // A failure without a place (parsed values, writing, or a place to be fixed later).
  explicit Error(std::string text) : Error(text, text, 0, 0) {}
  Error(std::string text, size_t line, size_t column)
      : Error(text, text + " at line " + std::to_string(line) + " column " + std::to_string(column),
              line, column) {}

  // The failure without its place.
  const std::string& text() const { return text_; }
  bool has_place() const { return line_ != 0; }
  size_t line() const { return line_; }
  size_t column() const { return column_; }

 private:
  Error(std::string text, std::string message, size_t line, size_t column)
      : std::runtime_error(message),
        WholeTextError(std::move(message)),
        text_(std::move(text)),
        line_(line),
        column_(column) {}

  std::string text_;
  size_t line_ = 0;
  size_t column_ = 0;
};

}  // namespace vesk::core::json
