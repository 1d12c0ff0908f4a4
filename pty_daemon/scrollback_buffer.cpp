#include "pty_daemon/scrollback_buffer.hpp"

#include <algorithm>
#include <utility>

namespace vesk::pty_daemon {
namespace {

constexpr std::string_view kPrivateMode = "\x1b[?";
constexpr std::string_view kStringTerminator = "\x1b\\";

// Keeps `text`, written on the normal screen, as its newest rows; `ground` tells whether the
// terminal is in the ground state after it.
void keep_normal_rows(NormalScreenRows& rows, std::string text, bool ground = true) {
  rows.open_bytes = ground ? 0 : rows.open_bytes + text.size();
  if (!text.empty()) {
    rows.bytes += text.size();
    rows.pieces.push_back(std::move(text));
  }
  while (rows.pieces.size() > 1 && rows.bytes - rows.pieces.front().size() >= kNormalScreenBytes) {
    rows.bytes -= rows.pieces.front().size();
    rows.pieces.pop_front();
  }
  rows.open_bytes = std::min(rows.open_bytes, rows.bytes);
}

// Ends the sequence that the rows leave open where a switch to the alternate screen comes, since
// the text kept after the switch back would otherwise be taken into it. A string (a title, a link)
// that the switch's ESC, or an ESC before it, ended is ended there with ESC \; any other sequence
// the switch abandons is dropped from the ESC that began it. Only the bytes kept since the rows
// were last in the ground state are read again.
void end_open_sequence(NormalScreenRows& rows) {
  const size_t open = static_cast<size_t>(rows.open_bytes);
  rows.open_bytes = 0;
  if (open == 0) return;
  // The pieces that hold those bytes, newest last, joined once.
  auto first = rows.pieces.end();
  for (size_t held = 0; held < open && first != rows.pieces.begin();) held += (--first)->size();
  std::string tail;
  for (auto piece = first; piece != rows.pieces.end(); ++piece) tail += *piece;
  tail.erase(0, tail.size() - open);
  ReplayState state;
  size_t cut = std::string::npos;
  bool ends_string = false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const bool ground = state.in_ground(), in_string = state.in_string();
    if (tail[i] == '\x1b' && (ground || in_string)) {
      cut = i;
      ends_string = in_string;
    }
    track_sgr_state(state, std::string_view(tail).substr(i, 1));
  }
  if (state.in_ground()) return;
  if (state.in_string()) {
    // The switch's own ESC ends it.
    keep_normal_rows(rows, std::string(kStringTerminator));
    return;
  }
  if (cut == std::string::npos) return;
  for (size_t drop = tail.size() - cut; drop > 0;) {
    std::string& last = rows.pieces.back();
    const size_t taken = std::min(drop, last.size());
    last.resize(last.size() - taken);
    rows.bytes -= taken;
    drop -= taken;
    if (last.empty()) rows.pieces.pop_back();
  }
  if (ends_string) keep_normal_rows(rows, std::string(kStringTerminator));
}

// The private mode sequence that `piece` begins with, up to its final byte.
std::string_view leading_sequence(std::string_view piece) {
  size_t end = kPrivateMode.size();
  while (end < piece.size() && (piece[end] < 0x40 || piece[end] > 0x7E)) ++end;
  return piece.substr(0, std::min(end + 1, piece.size()));
}

// How many of a piece's first bytes the tracker takes, from `from`, until it is back in the ground
// state: the sequence that the piece begins with, or the end of one that an earlier chunk began
// (a piece "[?1049l" after a chunk that ended with its ESC), controls within either included.
size_t sequence_end(ReplayState from, std::string_view piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    track_sgr_state(from, piece.substr(i, 1));
    if (from.in_ground()) return i + 1;
  }
  return piece.size();
}

// Feeds one dropped chunk to `state`; what it wrote on the normal screen is kept. A chunk that
// switches screens is fed in pieces, cut before each ESC, and each piece counts for the screen
// it leaves the terminal on. A full reset clears both screens: what was kept before it is let go.
void absorb_chunk(ReplayState& state, NormalScreenRows& rows, std::string chunk) {
  bool alternate = state.on_alternate_screen();
  // Text that switches no screen (a full reset counts as a switch) stays on one: fed whole. A
  // chunk that switched is fed again in pieces, from the state before it. The tracker, not a
  // search for the sequences' bytes, tells: it passes over a control written inside a sequence.
  const ReplayState before = state;
  track_sgr_state(state, chunk);
  if (state.screen_switches() == before.screen_switches()) {
    if (!alternate) keep_normal_rows(rows, std::move(chunk), state.in_ground());
    return;
  }
  state = before;
  const std::string_view text = chunk;
  size_t normal_from = 0;  // where the normal screen's text not yet kept begins
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\x1b', at + 1);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(at, end - at);
    const uint32_t switches = state.screen_switches();
    const uint32_t resets = state.full_resets();
    const bool ground_before = state.in_ground();
    track_sgr_state(state, piece);
    if (state.screen_switches() == switches) {
      at = end;
      continue;
    }
    // The piece begins with the sequence that switched, or with the end of one begun before:
    // only the chunk's first piece can, and the state before it is the chunk's.
    const bool whole = piece.starts_with('\x1b');
    const auto taken = [&] { return sequence_end(at == 0 ? before : ReplayState(), piece); };
    const bool now = state.on_alternate_screen();
    if (state.full_resets() != resets) {
      rows = NormalScreenRows{};
      normal_from = at + taken();
    } else if (!alternate && now) {
      keep_normal_rows(rows, std::string(text.substr(normal_from, at - normal_from)),
                       ground_before);
      end_open_sequence(rows);
      rows.switched_on = whole ? std::string(leading_sequence(piece)) : std::string();
    } else if (alternate && !now) {
      // The switch back is kept with the one it undoes; where either lacks its own bytes (begun
      // in an earlier chunk), neither is.
      std::string switched_on = std::exchange(rows.switched_on, {});
      const bool paired = whole && !switched_on.empty();
      if (paired) keep_normal_rows(rows, std::move(switched_on));
      normal_from = paired ? at : at + taken();
    }
    alternate = now;
    at = end;
  }
  if (!alternate) keep_normal_rows(rows, std::string(text.substr(normal_from)), state.in_ground());
}

}  // namespace

void scrollback_push(ScrollbackBuffer& buffer, std::string chunk) {
  buffer.total_bytes += chunk.size();
  buffer.chunks.push_back(std::move(chunk));
  while (buffer.total_bytes > buffer.cap_bytes && buffer.chunks.size() >= 2) {
    buffer.total_bytes -= buffer.chunks.front().size();
    buffer.dropped_bytes += buffer.chunks.front().size();
    buffer.dropped.push_back(std::move(buffer.chunks.front()));
    buffer.chunks.pop_front();
  }
  if (buffer.dropped_bytes > kDroppedBacklogCap) {
    std::lock_guard base(buffer.base_mutex);
    for (std::string& text : buffer.dropped) {
      absorb_chunk(buffer.base, buffer.normal_screen, std::move(text));
    }
    buffer.dropped.clear();
    buffer.dropped_bytes = 0;
  }
}

void absorb_dropped(ScrollbackBuffer& buffer, std::unique_lock<std::mutex>& owner_lock) {
  std::deque<std::string> work;
  work.swap(buffer.dropped);
  buffer.dropped_bytes = 0;
  // The base lock is taken before the owner's lock goes, so that a snapshot never sees these
  // chunks neither in `dropped` nor in `base`.
  std::lock_guard base(buffer.base_mutex);
  owner_lock.unlock();
  for (std::string& text : work) {
    absorb_chunk(buffer.base, buffer.normal_screen, std::move(text));
  }
}

std::string scrollback_text_from(const ScrollbackBuffer& buffer, size_t index, size_t offset) {
  std::string out;
  if (index >= buffer.chunks.size()) return out;
  size_t size = buffer.chunks[index].size() - offset;
  for (size_t i = index + 1; i < buffer.chunks.size(); ++i) size += buffer.chunks[i].size();
  out.reserve(size);
  out.append(buffer.chunks[index], offset);
  for (size_t i = index + 1; i < buffer.chunks.size(); ++i) out.append(buffer.chunks[i]);
  return out;
}

std::string scrollback_text(const ScrollbackBuffer& buffer) {
  return scrollback_text_from(buffer, 0, 0);
}

namespace {

// The normal screen's kept rows as a viewer draws them before switching to the alternate screen:
// from the first line start of the last 64 KiB, the attributes reset after them; empty when none
// are kept.
std::string normal_rows_text(const NormalScreenRows& rows) {
  std::string text;
  text.reserve(rows.bytes);
  for (const std::string& piece : rows.pieces) text += piece;
  if (text.size() > kNormalScreenBytes) {
    const size_t line = text.find('\n', text.size() - kNormalScreenBytes);
    text.erase(0, line == std::string::npos ? text.size() : line + 1);
  }
  if (!text.empty()) text += "\x1b[0m";
  return text;
}

}  // namespace

SnapshotParts snapshot_parts(const ScrollbackBuffer& buffer) {
  ReplayState working;
  NormalScreenRows rows;
  {
    std::lock_guard base(buffer.base_mutex);
    working = buffer.base;
    rows = buffer.normal_screen;
  }
  for (const std::string& text : buffer.dropped) absorb_chunk(working, rows, text);
  // On the alternate screen since a dropped switch: the normal screen's rows go first, and the
  // cursor starts at home on the alternate screen as on a fresh terminal.
  const auto prefix = [&] {
    if (!working.on_alternate_screen()) return replay_prefix(working);
    std::string normal = normal_rows_text(rows);
    if (normal.empty()) return replay_prefix(working);
    return normal + replay_prefix(working) + "\x1b[H";
  };
  if (working.in_ground()) return SnapshotParts{prefix(), 0, 0};
  for (size_t i = 0; i < buffer.chunks.size(); ++i) {
    const std::string& chunk = buffer.chunks[i];
    for (size_t j = 0; j < chunk.size(); ++j) {
      track_sgr_state(working, std::string_view(chunk).substr(j, 1));
      if (working.in_ground()) return SnapshotParts{prefix(), i, j + 1};
    }
  }
  return SnapshotParts{prefix(), buffer.chunks.size(), 0};
}

std::string session_snapshot(const ScrollbackBuffer& buffer) {
  const SnapshotParts parts = snapshot_parts(buffer);
  return parts.prefix + scrollback_text_from(buffer, parts.chunk, parts.offset);
}

ViewerSnapshot viewer_snapshot(const ScrollbackBuffer& buffer) {
  ViewerSnapshot snapshot{session_snapshot(buffer)};
  ReplayState end;
  {
    std::lock_guard base(buffer.base_mutex);
    end = buffer.base;
  }
  for (const std::string& text : buffer.dropped) track_sgr_state(end, text);
  for (const std::string& text : buffer.chunks) track_sgr_state(end, text);
  snapshot.alternate_screen = end.on_alternate_screen();
  if (snapshot.alternate_screen) snapshot.text += kWholeScreenRegion;
  return snapshot;
}

}  // namespace vesk::pty_daemon
