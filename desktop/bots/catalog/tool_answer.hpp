// What one bot tool body answers: the text the bot reads and whether it is a refusal or failure.
#pragma once

#include <string>

namespace vesk::desktop::bots {

struct ToolOutcome {
  std::string text;
  bool is_error = false;
  bool operator==(const ToolOutcome&) const = default;
};

inline ToolOutcome tool_done(std::string text) {
  return {std::move(text), false};
}
inline ToolOutcome tool_refused(std::string text) {
  return {std::move(text), true};
}

}  // namespace vesk::desktop::bots
