// The recent output of one terminal session, kept under a byte cap, with the terminal state in
// force where the kept text begins, so that a late viewer can be shown what it missed.
//
// Chunks are kept whole, oldest first; pushing drops the oldest chunks while the total is over the
// cap and more than one chunk is held (the newest chunk survives its own push however large). The
// dropped text is fed, in order, to `base`, which then describes the terminal at the first kept
// byte. Feeding may be left for later (`absorb_dropped`, so that a busy session can do it on
// another thread); until then the dropped chunks wait in `dropped`, at most 4 MiB of them, and a
// snapshot accounts for them.
//
// Beside `base`, the dropped text keeps the normal screen's last rows (`normal_screen`): the
// dropped chunks written on the normal screen, whole, newest last, about 64 KiB of them. A
// full-screen program's output leaves them as they were, so that a snapshot taken on the
// alternate screen whose switch was dropped first draws the rows the terminal shows again when
// the program leaves it. A full reset (ESC c) in the dropped text lets go of the rows before it.
//
// The owner's lock covers every field except `base` and `normal_screen`, which `base_mutex`
// guards: it is taken while the owner's lock is held (push, snapshot), or by `absorb_dropped`,
// which lets the owner's lock go once it holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "pty_daemon/replay_state.hpp"

namespace vesk::pty_daemon {

// The normal screen's last rows, as the dropped text wrote them: whole pieces, newest last. What
// a full-screen program drew on the alternate screen is left out, but the switches around it are
// kept, so that a replay saves and restores the cursor as the program did.
struct NormalScreenRows {
  std::deque<std::string> pieces;
  uint64_t bytes = 0;
  std::string switched_on;  // the switch to the alternate screen, kept once it is left
  // How many of the last bytes were kept since the rows last ended in the ground state: where
  // they end inside a sequence, it began among these.
  uint64_t open_bytes = 0;
};

struct ScrollbackBuffer {
  explicit ScrollbackBuffer(uint64_t cap) : cap_bytes(cap) {}

  std::deque<std::string> chunks;
  uint64_t total_bytes = 0;
  uint64_t cap_bytes;
  std::deque<std::string> dropped;  // dropped, not yet fed to `base`, oldest first
  uint64_t dropped_bytes = 0;
  mutable std::mutex base_mutex;
  ReplayState base;
  NormalScreenRows normal_screen;
};

// Each daemon session keeps this much.
inline constexpr uint64_t kSessionScrollbackCap = 1048576;
// Dropped text beyond this is fed to the base state by the push itself.
inline constexpr uint64_t kDroppedBacklogCap = 4 * 1048576;
// How much dropped normal-screen text is kept for the rows under a full-screen program.
inline constexpr uint64_t kNormalScreenBytes = 65536;

// Appends one chunk and drops the oldest ones while over the cap.
void scrollback_push(ScrollbackBuffer& buffer, std::string chunk);

// Feeds the dropped chunks to the base state. `owner_lock` holds the owner's lock on entry; it is
// released while the chunks are fed and is not taken again.
void absorb_dropped(ScrollbackBuffer& buffer, std::unique_lock<std::mutex>& owner_lock);

// The kept text from chunk `index`, byte `offset` on (which must be a character boundary) to the
// end; empty when `index` is past the last chunk.
std::string scrollback_text_from(const ScrollbackBuffer& buffer, size_t index, size_t offset);

// Every kept chunk, concatenated, without a prefix.
std::string scrollback_text(const ScrollbackBuffer& buffer);

// The replay prefix of the state where the kept text begins, followed by the kept text. When the
// oldest kept bytes finish an escape sequence whose start was dropped, those bytes are absorbed
// into the prefix; kept text that never finishes it leaves the prefix alone. When the kept text
// begins on the alternate screen, the normal screen's kept rows come first, from a line start,
// with the attributes reset after them.
std::string session_snapshot(const ScrollbackBuffer& buffer);

// What a viewer replays: the snapshot, and whether the output ends on the alternate screen. A
// full-screen program's kept output may have been drawn at several sizes and holds the scroll
// region it set for the first of them, so on the alternate screen the text ends with a reset of
// the scroll region to the whole screen (the cursor kept where it was); the program should then be
// asked to redraw.
// Saves the cursor, makes the whole screen the scroll region (which homes the cursor) and puts
// the cursor back.
inline constexpr std::string_view kWholeScreenRegion = "\0337\033[r\0338";
struct ViewerSnapshot {
  std::string text;
  bool alternate_screen = false;
};
ViewerSnapshot viewer_snapshot(const ScrollbackBuffer& buffer);

// The two halves of a snapshot: the prefix, and where in the chunks the text after it begins
// (`chunk` is the number of chunks when no text follows).
struct SnapshotParts {
  std::string prefix;  // the normal screen's rows first, when there are any to draw
  size_t chunk = 0;
  size_t offset = 0;
};
SnapshotParts snapshot_parts(const ScrollbackBuffer& buffer);

}  // namespace vesk::pty_daemon
