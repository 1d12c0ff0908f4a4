// The output channel of the screen attached to each session: at most one per session id, the
// latest attach replacing the one before (which then receives nothing more).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/ipc/call.hpp"

namespace vesk::desktop::terminal {

// What a frame carries: a batch of output, or a whole screen that replaces what was shown.
enum class FrameKind { Output, Screen };

// Marks a screen frame: it follows the sequence number. Output is UTF-8 text, which never holds
// this byte.
inline constexpr char kScreenMark = '\xFF';

// The channel message of one output batch: the sequence number (u32 little-endian), then the bytes;
// a screen has the screen mark between them.
std::string output_frame(uint32_t seq, std::string_view bytes, FrameKind kind = FrameKind::Output);

class OutputChannelRegistry {
 public:
  void attach(const std::string& id, std::shared_ptr<ipc::ChannelSink> channel);
  void remove(const std::string& id);
  bool has(const std::string& id) const;

  // Sends one batch to the session's channel; a channel that refuses it is removed. Output of a
  // session without a channel is dropped (the session's replay keeps it).
  void forward(const std::string& id, uint32_t seq, std::string_view bytes,
               FrameKind kind = FrameKind::Output);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<ipc::ChannelSink>> channels_;
};

}  // namespace vesk::desktop::terminal
