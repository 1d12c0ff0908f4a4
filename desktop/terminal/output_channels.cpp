#include "desktop/terminal/output_channels.hpp"

namespace vesk::desktop::terminal {

std::string output_frame(uint32_t seq, std::string_view bytes, FrameKind kind) {
  std::string frame;
  frame.reserve(5 + bytes.size());
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((seq >> shift) & 0xFF));
  if (kind == FrameKind::Screen) frame.push_back(kScreenMark);
  if (kind == FrameKind::InputFailure) frame.push_back(kInputFailureMark);
  frame.append(bytes);
  return frame;
}

void OutputChannelRegistry::attach(const std::string& id, std::shared_ptr<ipc::ChannelSink> channel) {
  std::shared_ptr<ipc::ChannelSink> replaced;
  std::lock_guard lock(mutex_);
  auto& slot = channels_[id];
  replaced = std::move(slot);
  slot = std::move(channel);
}

void OutputChannelRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  channels_.erase(id);
}

bool OutputChannelRegistry::has(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return channels_.count(id) != 0;
}

void OutputChannelRegistry::forward(const std::string& id, uint32_t seq, std::string_view bytes,
                                    FrameKind kind) {
  std::shared_ptr<ipc::ChannelSink> channel;
  {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(id);
    if (found == channels_.end()) return;
    channel = found->second;
  }
  if (channel->send_bytes(output_frame(seq, bytes, kind))) return;
  std::lock_guard lock(mutex_);
  auto found = channels_.find(id);
  // Only the channel that refused is removed; a newer attach keeps its own.
  if (found != channels_.end() && found->second == channel) channels_.erase(found);
}

}  // namespace vesk::desktop::terminal
