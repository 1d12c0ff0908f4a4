// One frame of the remote protocol on the byte stream: a 4-byte big-endian length, then that many
// bytes of compact JSON holding one `Frame`. Pure functions: no state, any thread.
//
//   std::string bytes = rpc::encode_frame(frame);        // length prefix + JSON, or FrameError
//   rpc::Frame back = rpc::decode_frame(body);            // the bytes after the prefix
//   auto journal = rpc::check_hello(std::move(first));    // the peer's hello, or FrameError
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/whole_text.hpp"
#include "core/json/uuid.hpp"
#include "rpc/message.hpp"

namespace vesk::rpc {

// The largest JSON text a frame may carry (32 MiB).
inline constexpr size_t kMaxFrameBody = 33'554'432;

enum class FrameErrorKind : uint8_t { Stream, Json, TooLarge, Invalid, Version };

class FrameError : public std::exception, public core::WholeTextError {
 public:
  // "remote stream: <detail>": reading the stream failed.
  static FrameError stream(std::string_view detail);
  // "remote frame: <detail>": the JSON reader or writer failed.
  static FrameError json(std::string_view detail);
  // A frame over the size limit, or announcing a length of 0.
  static FrameError too_large();
  // The first frame of a connection is not an acceptable hello.
  static FrameError invalid();
  // The peer's hello names another protocol version.
  static FrameError version(uint32_t peer);

  FrameErrorKind kind() const { return kind_; }
  const char* what() const noexcept override { return message().c_str(); }

 private:
  FrameError(FrameErrorKind kind, std::string message)
      : WholeTextError(std::move(message)), kind_(kind) {}
  FrameErrorKind kind_;
};

// The bytes of one frame, ready to write. Throws FrameError (TooLarge, Json); never truncates.
std::string encode_frame(const Frame& frame);

// The frame that `body` (the bytes after the length prefix) holds: exactly one Frame object,
// whitespace around it allowed, nesting at most 127 levels. Throws FrameError (Json).
Frame decode_frame(std::string_view body);

// The journal that the peer's hello names (none when it names none). The frame must be on
// channel 0 with seq and ack 0 and hold a hello of this program's version. Throws FrameError:
// Version for a hello of another version on channel 0, Invalid for anything else.
std::optional<core::json::Uuid> check_hello(Frame frame);

}  // namespace vesk::rpc
