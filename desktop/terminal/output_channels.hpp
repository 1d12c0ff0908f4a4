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

// What a frame carries: a batch of output, a whole screen that replaces what was shown, or the
// text of a write that failed after it was taken (for the screen to say).
enum class FrameKind { Output, Screen, InputFailure };

// Marks a screen frame, or a failed write's, right after the sequence number. Output is UTF-8
// text, which never holds either byte.
inline constexpr char kScreenMark = '\xFF';
inline constexpr char kInputFailureMark = '\xFE';

// The channel message of one output batch: the sequence number (u32 little-endian), then the bytes;
// a screen or a failed write has its mark between them.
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
