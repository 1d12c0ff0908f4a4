// One turn through the Claude CLI: the private run folder with the turn's settings, server list and
// system prompt, then the CLI in a process group of its own with its output read line by line,
// ended by the person's stop or the time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/error/whole_text.hpp"
#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/engines/claude_launch.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kClaudeNotInstalled = "the Claude CLI is not installed";
inline constexpr std::string_view kClaudeTimedOut = "Claude did not answer in time";
inline constexpr std::string_view kClaudeNoAnswer = "Claude did not answer.";
inline constexpr std::chrono::seconds kClaudeTurnLimit{120};

// A turn that could not run; `message()` is the whole text the person reads (it may pass on a
// file's or the system's text).
class ClaudeError : public std::runtime_error, public core::WholeTextError {
 public:
  explicit ClaudeError(const std::string& text) : std::runtime_error(text), WholeTextError(text) {}
};

struct ClaudeTurn {
  std::filesystem::path folder;
  std::filesystem::path home;
  std::string system_prompt;
  std::optional<std::string> model;
  std::string message;
  // PNG data as base64 text, sent with the message on standard input.
  std::optional<std::string> image_base64;
  std::chrono::milliseconds limit = kClaudeTurnLimit;
};

// Runs the turn and answers the CLI's result, or the streamed text when the person stopped it.
// Throws ClaudeError.
EngineReply run_claude_turn(const ClaudeTurn& turn, const ClaudeTurnSetup& setup,
                            TurnObserver& observer);

}  // namespace vesk::desktop::bots
