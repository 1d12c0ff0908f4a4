// The refusal of a triggered-turn operation: its text is the exact answer the bot or the caller
// gets, so it passes through unchanged.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vesk::desktop::bots {

class TriggerRefusal : public std::runtime_error {
 public:
  explicit TriggerRefusal(std::string text) : std::runtime_error(text), message_(std::move(text)) {}

  // The whole text: what() ends at a NUL that a quoted git or connector text may hold.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace vesk::desktop::bots
