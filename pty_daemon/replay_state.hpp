// Follows the escape sequences of terminal output far enough to re-create, for a later viewer,
// the state in force at some point of the stream: DEC private modes, the open OSC 8 hyperlink,
// the SGR text attributes and the cursor style. It is not a screen emulator: cursor movement,
// erasing, scrolling regions, titles and every other sequence are ignored.
//
// Feeding a text in one call or byte by byte gives the same state. At most 4,096 bytes of one
// sequence are collected; a longer sequence is ignored when it ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::pty_daemon {

class ReplayState {
 public:
  static constexpr size_t kMaxSequence = 4096;
  // Attribute slots in the byte-wise order of their names, which is the order they are replayed.
  enum Attr : uint8_t {
    kBg, kBlink, kBold, kDim, kFg, kInverse, kInvisible, kItalic, kOverline, kStrike,
    kUnderline, kUnderlineColor, kAttrCount
  };

  friend void track_sgr_state(ReplayState& state, std::string_view bytes);
  friend std::string replay_prefix(const ReplayState& state);

  // True when no sequence is in progress.
  bool in_ground() const { return parser_ == Parser::Ground; }
  // True inside a string (a title, a link, a device control string): an ESC ends it.
  bool in_string() const { return parser_ == Parser::Osc || parser_ == Parser::IgnoredString; }
  // True when one of the alternate-screen modes (1049, 1047, 47) is on.
  bool on_alternate_screen() const;
  // How many sequences so far set or reset an alternate-screen mode (a full reset counts too):
  // text fed between two equal counts stayed on one screen.
  uint32_t screen_switches() const { return screen_switches_; }
  // How many full resets (ESC c) the text fed so far held.
  uint32_t full_resets() const { return full_resets_; }
  bool operator==(const ReplayState&) const = default;

 private:
  enum class Parser : uint8_t {
    Ground, Escape, EscapeIntermediate, Csi, Osc, IgnoredString, StringTerminator
  };

  void feed_byte(uint8_t b);
  void escape_byte(uint8_t b);
  void collect(uint8_t b);
  void finish_csi(uint8_t final_byte) { finish_csi(buffer_, final_byte); }
  void finish_csi(std::string_view body, uint8_t final_byte);
  void apply_sgr(std::string_view params);
  void apply_osc();
  void clear_attributes() {
    for (auto& value : attributes_) value.reset();
  }
  void reset_sequence() {
    buffer_.clear();
    overflow_ = false;
  }

  std::string buffer_;
  bool overflow_ = false;
  std::optional<std::string> hyperlink_;
  std::map<uint16_t, bool> private_modes_;
  std::array<std::optional<std::string>, kAttrCount> attributes_;
  std::optional<uint8_t> cursor_style_;
  Parser parser_ = Parser::Ground;
  uint32_t screen_switches_ = 0;
  uint32_t full_resets_ = 0;
};

// Feeds `bytes` in order through the tracker.
void track_sgr_state(ReplayState& state, std::string_view bytes);

// The escape sequences that re-create the recorded state; empty for a fresh state.
std::string replay_prefix(const ReplayState& state);

}  // namespace vesk::pty_daemon
