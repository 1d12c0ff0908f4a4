#include "pty_daemon/scrollback_buffer.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

namespace vesk::pty_daemon {
namespace {

TEST(ScrollbackBuffer, KeepsChunksUnderTheCapAndNeverDropsTheNewest) {
  ScrollbackBuffer buffer(kSessionScrollbackCap);
  EXPECT_EQ(session_snapshot(buffer), "");
  scrollback_push(buffer, std::string(2000000, 'x'));
  EXPECT_EQ(buffer.chunks.size(), 1u);
  scrollback_push(buffer, "0123456789");
  ASSERT_EQ(buffer.chunks.size(), 1u);
  EXPECT_EQ(scrollback_text(buffer), "0123456789");
  EXPECT_EQ(buffer.total_bytes, 10u);

  ScrollbackBuffer exact(100);
  scrollback_push(exact, std::string(60, 'a'));
  scrollback_push(exact, std::string(40, 'b'));
  EXPECT_EQ(exact.chunks.size(), 2u);  // a total equal to the cap drops nothing
  EXPECT_EQ(scrollback_text_from(exact, 2, 0), "");
  EXPECT_EQ(scrollback_text_from(exact, 1, 38), "bb");
}

TEST(ScrollbackBuffer, SnapshotRestoresTheStateWhereTheKeptTextBegins) {
  struct Case {
    std::string dropped;
    std::vector<std::string> kept;
    std::string snapshot;
  };
  const std::vector<Case> cases = {
      {"\x1b[1mold", {"new"}, "\x1b[0;1mnew"},
      // The cut fell inside ESC [ 3 1 m: the bytes that finish it go into the prefix.
      {"old\x1b[3", {"1mhello", " world"}, "\x1b[0;31mhello world"},
      {"old\x1b[3", {"1", "m", "hi"}, "\x1b[0;31mhi"},
      // An OSC that the kept text never ends leaves the prefix alone.
      {"\x1b[1m\x1b]0;never ended", {"still title"}, "\x1b[0;1m"},
      {"\x1b[?1049h\x1b]8;;http://x\x07", {"link"}, "\x1b[?1049h\x1b]8;;http://x\x1b\\link"},
  };
  for (const Case& c : cases) {
    ScrollbackBuffer buffer(c.dropped.size() + 1);
    scrollback_push(buffer, c.dropped);
    size_t kept_size = 0;
    for (const auto& k : c.kept) kept_size += k.size();
    buffer.cap_bytes = kept_size;  // every later push drops all that came before the kept text
    for (const auto& k : c.kept) scrollback_push(buffer, k);
    ASSERT_EQ(scrollback_text(buffer).size(), kept_size) << c.dropped;
    EXPECT_EQ(session_snapshot(buffer), c.snapshot) << ::testing::PrintToString(c.dropped);
  }
}

// A viewer of a full-screen program gets the scroll region reset after the replay.
TEST(ScrollbackBuffer, ViewerSnapshotOnTheAlternateScreenResetsTheScrollRegion) {
  struct Case {
    std::string dropped;
    std::string kept;
    bool alternate;
  };
  const std::vector<Case> cases = {
      {"", "\x1b[?1049h\x1b[1;30rvim", true},
      {"\x1b[?1049h\x1b[1;30r", "vim", true},  // entered in the dropped text
      {"", "\x1b[?1049hvim\x1b[?1049l$ ", false},
      {"\x1b[?47h", "\x1b[?47lplain", false},
      {"", "plain", false},
  };
  for (const Case& c : cases) {
    ScrollbackBuffer buffer(c.kept.size());
    if (!c.dropped.empty()) scrollback_push(buffer, c.dropped);
    scrollback_push(buffer, c.kept);
    const ViewerSnapshot viewer = viewer_snapshot(buffer);
    EXPECT_EQ(viewer.alternate_screen, c.alternate) << ::testing::PrintToString(c.kept);
    EXPECT_EQ(viewer.text,
              session_snapshot(buffer) + (c.alternate ? std::string(kWholeScreenRegion) : ""));
  }
}

// A full-screen program whose switch to the alternate screen was dropped: the snapshot draws the
// normal screen's rows first (without what the program drew, with the switches around it, from a
// line start), so that leaving the program shows them again.
TEST(ScrollbackBuffer, SnapshotOnTheAlternateScreenKeepsTheNormalScreensRows) {
  const std::string after = "\x1b[0m\x1b[?1049h\x1b[H";
  const std::string long_rows = std::string(70000, 'a') + "\r\nlast row\r\n";
  struct Case {
    std::vector<std::string> dropped;
    std::string snapshot_start;  // then the kept text
  };
  const std::vector<Case> cases = {
      {{"$ ls\r\nfoo\r\n$ vim\r\n\x1b[?1049h\x1b[1;24r~ vim", "~ more"},
       "$ ls\r\nfoo\r\n$ vim\r\n" + after},
      // An earlier visit to the alternate screen leaves only its switches; the cursor it saved is
      // restored as it was.
      {{"a\r\n\x1b[?1049hVIM\x1b[?1l\x1b[?1049lb\r\n", "\x1b[?1049hvim2"},
       "a\r\n\x1b[?1049h\x1b[?1049lb\r\n" + after},
      // The rows are the last 64 KiB or so, from a line start.
      {{long_rows, "\x1b[?1049hvim"}, "last row\r\n" + after},
      // A program that started on the alternate screen has no rows to keep.
      {{"\x1b[?1049hvim"}, "\x1b[?1049h"},
      // A full reset clears both screens: only the rows after it are drawn again, whether it
      // came on the alternate screen, on the normal one, split between two chunks, or as the
      // end of a title.
      {{"old\r\n\x1b[?1049hvim\x1b" "cfresh\r\n\x1b[?1049hvim2"}, "fresh\r\n" + after},
      {{"old\r\n", "more\x1b" "cnew\r\n\x1b[?1049hvim"}, "new\r\n" + after},
      {{"old\r\n\x1b[?1049hvim\x1b", "cnew\r\n\x1b[?1049hvim"}, "new\r\n" + after},
      {{"old\r\n\x1b]0;title\x1b" "cnew\r\n\x1b[?1049hvim"}, "new\r\n" + after},
      {{"old\r\n\x1b[?1049hvim\x1b" "c\x1b[?1049hvim2"}, "\x1b[?1049h"},
      // A switch split between two chunks still counts, without its bytes shown as text.
      {{"a\r\n\x1b[?1049hvim\x1b[?10", "49lb\r\n\x1b[?1049hvim2"}, "a\r\nb\r\n" + after},
      // A control inside a switch or a reset is passed over, as a terminal passes it over.
      {{"$ ls\r\n\x1b[\x01?1049h~ vim", "~ more"}, "$ ls\r\n" + after},
      {{"old\r\n", "more\x1b\x01" "cnew\r\n\x1b[?1049hvim"}, "new\r\n" + after},
      // A switch back whose ESC ended the last chunk leaves none of its bytes as text.
      {{"$ \x1b[?1049hvim\x1b", "[?1049l$ ls\r\n\x1b[?1049hvim"}, "$ $ ls\r\n" + after},
      // Nor does a sequence that the switch abandons, begun in its chunk or in an earlier one,
      // nor a switch whose other half lacks its own bytes; a string that an ESC before the
      // switch ended is ended there.
      {{"x\r\n", "\x1b\x1b[?1049hvim\x1b[?10", "49l", "cx\r\n\x1b[?1049hvim"},
       "x\r\ncx\r\n" + after},
      {{"x\r\n\x1b", "[?1049hvim\x1b", "[?1049lcx\r\n\x1b[?1049hvim"}, "x\r\ncx\r\n" + after},
      {{"x\r\n\x1b[?10", "49hvim\x1b", "[?1049lb\r\n\x1b[?1049hvim"}, "x\r\nb\r\n" + after},
      {{"x\r\n\x1b[?10", "49hvim\x1b[?1049lb\r\n\x1b[?1049hvim"}, "x\r\nb\r\n" + after},
      {{"x\r\n\x1b\x1b[?10", "49hvim\x1b[?1049lcx\r\n\x1b[?1049hvim"}, "x\r\ncx\r\n" + after},
      {{"t\x1b]0;t", "\x1b[?1049hvim\x1b", "[?1049l[\r\n\x1b[?1049hvim"},
       "t\x1b]0;t\x1b\\[\r\n" + after},
      {{"x\x1b]0;t\x1b[3\x1b[?1049hvim\x1b", "[?1049l$ ls\r\n\x1b[?1049hvim"},
       "x\x1b]0;t\x1b\\$ ls\r\n" + after},
      {{"x\x1b]8;;http://x\x1b[", "?1049hvim\x1b[?1049llink\x1b]8;;\x07\r\n\x1b[?1049hvim"},
       "x\x1b]8;;http://x\x1b\\link\x1b]8;;\x07\r\n" + after},
  };
  for (const Case& c : cases) {
    ScrollbackBuffer buffer(4);
    for (const std::string& chunk : c.dropped) scrollback_push(buffer, chunk);
    scrollback_push(buffer, "kept");
    EXPECT_EQ(session_snapshot(buffer), c.snapshot_start + "kept")
        << ::testing::PrintToString(c.dropped);
    std::mutex owner;
    std::unique_lock lock(owner);
    absorb_dropped(buffer, lock);
    EXPECT_EQ(session_snapshot(buffer), c.snapshot_start + "kept");
  }
  // Back on the normal screen the kept text starts there as before: no rows are added.
  ScrollbackBuffer left(4);
  scrollback_push(left, "$ \x1b[?1049hvim\x1b[?1049l");
  scrollback_push(left, "kept");
  EXPECT_EQ(session_snapshot(left), "kept");
}

// The dropped text reaches the base state at different moments (by `absorb_dropped`, by a push
// over the backlog cap, or only within a snapshot); the snapshots must not tell the difference.
TEST(ScrollbackBuffer, WhenDroppedTextIsFedDoesNotChangeTheSnapshot) {
  static const std::vector<std::string> pool = {
      "text ", "\r\n", "\x1b[1;31m", "\x1b[0m", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?25l", "\x1b]8;;http://x\x07",
      "\x1b]8;;\x1b\\", "\x1b[4 q", "\x1b[38;5;", "200m", "\x1b", "[", "3", "m", "\x1b]0;t",
      "\x07", "\xC3\xA9", "\x1b" "c", "c", "\x1b[?10", "49h", std::string(3000, 'z')};
  std::mt19937 rng(99);
  std::mutex owner;
  for (int round = 0; round < 200; ++round) {
    const uint64_t cap = 16 + rng() % 4000;
    ScrollbackBuffer lazy(cap), eager(cap);
    for (int push = 0; push < 300; ++push) {
      std::string chunk;
      for (size_t n = 1 + rng() % 6; n > 0; --n) chunk += pool[rng() % pool.size()];
      scrollback_push(lazy, chunk);
      scrollback_push(eager, chunk);
      if (rng() % 3 == 0) {
        std::unique_lock lock(owner);
        absorb_dropped(eager, lock);
      }
    }
    ASSERT_EQ(session_snapshot(eager), session_snapshot(lazy)) << "round " << round;
  }
  // More dropped text than the backlog cap is fed at once by the push.
  ScrollbackBuffer big(1024);
  for (int i = 0; i < 6; ++i) scrollback_push(big, "\x1b[3" + std::to_string(i) + "m" + std::string(1048576, 'x'));
  EXPECT_LE(big.dropped_bytes, kDroppedBacklogCap);
  // The kept chunk starts with its own colour; the prefix restores the one before it.
  EXPECT_EQ(session_snapshot(big).substr(0, 12), "\x1b[0;34m\x1b[35m");
}

}  // namespace
}  // namespace vesk::pty_daemon
