#include "rpc/frame.hpp"

#include <utility>

#include "core/json/error.hpp"

namespace vesk::rpc {

FrameError FrameError::stream(std::string_view detail) {
  return FrameError(FrameErrorKind::Stream, "remote stream: " + std::string(detail));
}

FrameError FrameError::json(std::string_view detail) {
  return FrameError(FrameErrorKind::Json, "remote frame: " + std::string(detail));
}

FrameError FrameError::too_large() {
  return FrameError(FrameErrorKind::TooLarge, "remote frame exceeds its size limit");
}

FrameError FrameError::invalid() {
  return FrameError(FrameErrorKind::Invalid, "invalid remote frame");
}

FrameError FrameError::version(uint32_t peer) {
  return FrameError(FrameErrorKind::Version,
                    "remote protocol version " + std::to_string(peer) + " is incompatible with " +
                        std::to_string(kProtocolVersion));
}

std::string encode_frame(const Frame& frame) {
  std::string text;
  try {
    text = core::json::to_string(frame);
  } catch (const core::json::Error& e) {
    throw FrameError::json(e.message());
  }
  if (text.size() > kMaxFrameBody) throw FrameError::too_large();
  const auto n = static_cast<uint32_t>(text.size());
  std::string out;
  out.reserve(text.size() + 4);
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out.append(text);
  return out;
}

Frame decode_frame(std::string_view body) {
  try {
    return core::json::from_str<Frame>(body);
  } catch (const core::json::Error& e) {
    throw FrameError::json(e.message());
  }
}

std::optional<core::json::Uuid> check_hello(Frame frame) {
  auto* hello = std::get_if<message::Hello>(&static_cast<Message::variant&>(frame.body));
  if (frame.channel == 0 && frame.seq == 0 && frame.ack == 0 && hello &&
      hello->version == kProtocolVersion) {
    return std::move(hello->journal);
  }
  if (frame.channel == 0 && hello && hello->version != kProtocolVersion) {
    throw FrameError::version(hello->version);
  }
  throw FrameError::invalid();
}

}  // namespace vesk::rpc
