// The refusal of a triggered-turn operation: its text is the exact answer the bot or the caller
// gets, so it passes through unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk::desktop::bots {

class TriggerRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vesk::desktop::bots
