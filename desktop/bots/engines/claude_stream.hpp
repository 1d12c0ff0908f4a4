// The program's side of the Claude CLI's streamed JSON: the one standard-input line of a turn that
// carries a picture, and the reader that turns each output line into streamed reply text, tool
// steps of the turn's activity run and the turn's final result.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/value.hpp"
#include "desktop/bots/conversations/engine.hpp"

namespace vesk::desktop::bots {

// The most tool uses one turn tracks at once; later ones are not recorded as activity.
inline constexpr size_t kMaxTrackedToolUses = 128;

// The user message with the text and the PNG picture, as one line ended by a newline.
std::string claude_image_input_line(std::string_view text, std::string_view png_base64);

struct ClaudeResult {
  std::string text;
  bool ok = false;
  bool operator==(const ClaudeResult&) const = default;
};

// Reads one turn's output lines in arrival order, on the turn's thread.
class ClaudeStreamReader {
 public:
  explicit ClaudeStreamReader(TurnObserver& observer) : observer_(observer) {}

  // One output line; a blank line or one that is not JSON is skipped.
  void read_line(std::string_view line);
  // The same for a line the reader may free: it is given up once parsed, and a result's text is
  // moved out of the parsed value, so a line of megabytes is held at most twice (text and value).
  void take_line(std::string line);

  const std::string& streamed_text() const { return streamed_; }
  const std::optional<ClaudeResult>& result() const { return result_; }
  // The result, moved out of the reader.
  std::optional<ClaudeResult> take_result() { return std::exchange(result_, std::nullopt); }
  size_t tracked_tool_uses() const { return tracked_.size(); }

 private:
  void start_tool(const core::json::Value& block);
  void read_value(core::json::Value value);

  TurnObserver& observer_;
  std::string streamed_;
  std::optional<ClaudeResult> result_;
  std::map<std::string, std::optional<uint16_t>> tracked_;
};

}  // namespace vesk::desktop::bots
