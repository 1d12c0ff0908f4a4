#include "desktop/app/hook_answers.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vesk::desktop::app {
namespace {

constexpr std::size_t kMaxHookInput = 1'048'576;

// Reads the hook event from standard input (at most 1 MiB) so the agent tool's write never fails;
// the event has nowhere to go yet.
void drain_hook_input() {
  char buffer[65536];
  std::size_t total = 0;
  while (total < kMaxHookInput) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, std::min(sizeof buffer, kMaxHookInput - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    total += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string gate_fallback_answer() {
  return json::to_string(
      GateAnswer{GateHookOutput{"PreToolUse", "deny", std::string(kGateFallbackReason)}});
}

int run_hook_relay(std::span<const std::string> args) {
  drain_hook_input();
  const std::string answer = args[0] == "--agent-gate" ? gate_fallback_answer() : "{}";
  std::fputs((answer + "\n").c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vesk::desktop::app
