// Where the person's keystrokes for a terminal go when another part must see them first (the
// orchestration's agent wake, which tracks unsent input). Registered as state; without it the
// keystrokes go to the terminal manager directly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vesk::desktop::terminal {

struct TerminalInputRoute {
  // Writes the keystrokes; throws the terminal manager's TerminalError.
  std::function<void(const std::string& id, std::string_view data)> write;
};

}  // namespace vesk::desktop::terminal
