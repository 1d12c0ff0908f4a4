#include "pty_daemon/scrollback_buffer.hpp"

namespace vesk::pty_daemon {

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
    for (const std::string& text : buffer.dropped) track_sgr_state(buffer.base, text);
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
  for (const std::string& text : work) track_sgr_state(buffer.base, text);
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

SnapshotParts snapshot_parts(const ScrollbackBuffer& buffer) {
  ReplayState working;
  {
    std::lock_guard base(buffer.base_mutex);
    working = buffer.base;
  }
  for (const std::string& text : buffer.dropped) track_sgr_state(working, text);
  if (working.in_ground()) return SnapshotParts{replay_prefix(working), 0, 0};
  for (size_t i = 0; i < buffer.chunks.size(); ++i) {
    const std::string& chunk = buffer.chunks[i];
    for (size_t j = 0; j < chunk.size(); ++j) {
      track_sgr_state(working, std::string_view(chunk).substr(j, 1));
      if (working.in_ground()) return SnapshotParts{replay_prefix(working), i, j + 1};
    }
  }
  return SnapshotParts{replay_prefix(working), buffer.chunks.size(), 0};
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
