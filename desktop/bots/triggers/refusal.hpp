// The refusal of a triggered-turn operation: its text is the exact answer the bot or the caller
// gets, so it passes through unchanged.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "core/error/whole_text.hpp"

namespace vesk::desktop::bots {

class TriggerRefusal : public std::runtime_error, public core::WholeTextError {
 public:
  explicit TriggerRefusal(std::string text)
      : std::runtime_error(text), WholeTextError(std::move(text)) {}
};

}  // namespace vesk::desktop::bots
