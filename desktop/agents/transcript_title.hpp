// The conversation title in a Claude Code transcript (one JSON entry per line): the last
// "custom-title" entry's `customTitle` wins over the last "ai-title" entry's `aiTitle`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vesk::desktop::agents {

// What one transcript has shown so far.
struct TranscriptTitleState {
  std::optional<std::string> custom_title;
  std::optional<std::string> ai_title;
  uint64_t offset = 0;  // bytes consumed: up to and including the last complete line
};

// Reads the complete lines appended since the last call (from the start again when the file
// shrank) and gives the current title. A line without its line feed waits for the next call.
// Read failures are silent: the titles found earlier still count.
std::optional<std::string> read_session_title(TranscriptTitleState& state,
                                              const std::filesystem::path& transcript);

}  // namespace vesk::desktop::agents
