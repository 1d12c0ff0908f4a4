#include "pty_daemon/replay_state.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vesk::pty_daemon {
namespace {

std::string prefix_after(std::string_view output) {
  ReplayState state;
  track_sgr_state(state, output);
  return replay_prefix(state);
}

TEST(ReplayState, PrefixRecreatesTrackedState) {
  struct Case {
    std::string output;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain text\r\n", ""},
      // Attributes: empty parameter and unparseable numbers reset; values kept as received.
      {"\x1b[1;;31m", "\x1b[0;31m"},
      {"\x1b[1m\x1b[70000m", ""},
      {"\x1b[38;5;196;1m", "\x1b[0;1;38;5;196m"},
      {"\x1b[38;7m", "\x1b[0;38;7m"},
      {"\x1b[48;2;10;20;30m", "\x1b[0;48;2;10;20;30m"},
      {"\x1b[38:2::255:0:0m", "\x1b[0;38:2::255:0:0m"},
      {"\x1b[38;5m", "\x1b[0;38;5m"},  // fewer parameters than wanted: those that remain
      {"\x1b[4:3m\x1b[4:0m", ""},
      {"\x1b[4:00m", "\x1b[0;4:00m"},
      {"\x1b[21m", "\x1b[0;21m"},
      {"\x1b[1;2m\x1b[22m", ""},
      {"\x1b[31;44;1;3;4;5;7;8;9;53;58;5;9m",
       "\x1b[0;44;5;1;31;7;8;3;53;9;4;58;5;9m"},
      {"\x1b[31m\x1b[m", ""},
      {"\x1b[31m\x1b[0m", ""},
      // Private modes: the alternate screens first, then ascending; off written for 7 and 25.
      {"\x1b[?1049h\x1b[?25l\x1b[?2004h", "\x1b[?1049h\x1b[?25l\x1b[?2004h"},
      {"\x1b[?2004h\x1b[?47h\x1b[?1047h", "\x1b[?1047h\x1b[?47h\x1b[?2004h"},
      {"\x1b[?1l", ""},
      {"\x1b[?7l", "\x1b[?7l"},
      {"\x1b[?3h\x1b[?1048h\x1b[?2026h", ""},
      {"\x1b[?1;1000;1006h", "\x1b[?1h\x1b[?1000h\x1b[?1006h"},
      {"\x1b[>4;1m\x1b[=5h", ""},
      // Cursor style.
      {"\x1b[2 q", "\x1b[2 q"},
      {"\x1b[ q", "\x1b[0 q"},
      {"\x1b[300 q", ""},
      // Hyperlinks, opened and closed with BEL or ESC backslash.
      {"\x1b]8;id=x;uri-a\x07", "\x1b]8;id=x;uri-a\x1b\\"},
      {"\x1b]8;;http://a\x1b\\text\x1b]8;;\x07", ""},
      {"\x1b]8;;http://a\x07\x1b]8;;\x1b\\", ""},
      {"\x1b]8;no-semicolon\x07", ""},
      {"\x1b]0;title\x07", ""},
      // Sequences the tracker passes over.
      {"\x1b(B", ""},
      {"\x1bPq\x07#1;31m\x1b\\", ""},  // BEL does not end a DCS string
      {"\x1bPq\x1b[31m", "\x1b[0;31m"},  // an ESC inside a string ends it
      {"\x1b[3\x18" "1m", ""},           // CAN drops the CSI; what follows is text
      {"\x1b[31m\x1b" "c", ""},          // full reset
      {"\x1b[31m\x1b[1", "\x1b[0;31m"},  // unfinished CSI has no effect yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prefix_after(c.output), c.prefix) << ::testing::PrintToString(c.output);
  }
}

TEST(ReplayState, OverlongSequencesAreIgnoredAndTrackingGoesOn) {
  for (const std::string& opener : {std::string("\x1b["), std::string("\x1b]8;;")}) {
    std::string output = opener + std::string(5000, '1');
    output += opener[1] == '[' ? "m" : "\x07";
    output += "\x1b[1m";
    EXPECT_EQ(prefix_after(output), "\x1b[0;1m");
  }
}

TEST(ReplayState, GroundStateOnlyBetweenSequences) {
  ReplayState state;
  track_sgr_state(state, "\x1b[3");
  EXPECT_FALSE(state.in_ground());
  track_sgr_state(state, "1m");
  EXPECT_TRUE(state.in_ground());
}

TEST(ReplayState, RandomSplitsGiveTheSameStateAsOnePiece) {
  static const std::vector<std::string> pool = {
      "text ", "\r\n", "\x1b[", "31", ";", ":", "1", "38;5;", "48;2;1;2;3", "m", "?", "1049",
      "25", "h", "l", " q", "\x1b]8;id=1;http://x", "\x07", "\x1b\\", "\x1b", "\x18", "P",
      "\xC3\xA9", "\x1b" "c", "4:3", "0", "(B"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const size_t atoms = 1 + rng() % 40;
    for (size_t i = 0; i < atoms; ++i) input += pool[rng() % pool.size()];
    ReplayState whole;
    track_sgr_state(whole, input);
    ReplayState split;
    for (size_t at = 0; at < input.size();) {
      const size_t len = 1 + rng() % 5;
      track_sgr_state(split, std::string_view(input).substr(at, len));
      at += len;
    }
    ASSERT_TRUE(split == whole) << ::testing::PrintToString(input);
    ASSERT_EQ(replay_prefix(split), replay_prefix(whole));
  }
}

}  // namespace
}  // namespace vesk::pty_daemon
