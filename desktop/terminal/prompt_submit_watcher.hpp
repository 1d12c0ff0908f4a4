// Pressing Enter for a prompt typed into an agent's terminal once the agent's screen shows it:
// a short-lived thread looks at the session's screen every half second, for at most 60 looks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::desktop::terminal {

class TerminalManager;

// How often and how many times the screen is looked at.
struct SubmitPacing {
  std::chrono::milliseconds interval{500};
  int tries = 60;
};

// How often the prompt shows on the screen: both without white space, the prompt cut to its
// first 200 characters, the screen made plain text; non-overlapping occurrences. 0 for a prompt
// of white space only.
size_t prompt_echoes(std::string_view screen, std::string_view prompt);

// Looks until the prompt shows more than `count` times, then writes one carriage return to the
// session; ends without writing when the session is gone or has ended, or the looks run out.
// True when Enter was pressed.
bool submit_when_echoed(const std::weak_ptr<TerminalManager>& manager, const std::string& id,
                        const std::string& prompt, uint8_t count, SubmitPacing pacing = {});

// Runs submit_when_echoed on its own thread and returns at once.
void start_prompt_submit_watcher(std::weak_ptr<TerminalManager> manager, std::string id,
                                 std::string prompt, uint8_t count);

}  // namespace vesk::desktop::terminal
