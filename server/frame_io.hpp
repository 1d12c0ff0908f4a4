// Frames on the session's byte streams: reading them from standard input and writing them whole
// to standard output. Only the session thread reads; any thread writes, each frame under the
// process-wide output lock so that frames never interleave.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "rpc/frame.hpp"
#include "rpc/frame_reader.hpp"

namespace vesk::server {

using rpc::FrameReader;

// One frame ready to write: the 4-byte big-endian length and the JSON, kept apart so that a
// large JSON text is never copied again to put the length in front of it. A body encoded on its
// own is `json`, between the frame's `head` (its numbers) and `tail`.
struct EncodedFrame {
  std::array<char, 4> prefix{};
  std::string json;
  std::string head;
  std::string tail;
  std::string bytes() const { return std::string(prefix.data(), 4) + head + json + tail; }
};

// The wire form of `frame`, or rpc::FrameError TooLarge when its JSON is longer than `limit`
// bytes (Json when it cannot be written).
EncodedFrame encode_frame_within(const rpc::Frame& frame, size_t limit);

// A message encoded before its frame is numbered, so that a large reply is encoded without
// holding up the session's output.
struct EncodedBody {
  std::string json;
  bool response = false;  // a ResponseResult, which an oversize reply replaces
};
// Throws rpc::FrameError (Json).
EncodedBody encode_body(const rpc::Message& body);

// The wire form of the frame {channel, seq, ack} around `body`: the same bytes as
// encode_frame_within gives for the whole frame. Throws rpc::FrameError TooLarge as it does.
EncodedFrame frame_around(uint32_t channel, uint64_t seq, uint64_t ack, EncodedBody body,
                          size_t limit);

// When `fd` is a pipe, gives it room for 1 MiB (the usual most for a user), so that a large
// reply goes out in a few writes while the reader is still decoding the one before, instead of in
// 64 KiB turns that wait for each other. Best effort: a pipe that stays small still works.
void widen_output_pipe(int fd);

// Writes the whole frame to `fd` under the process-wide output lock. Throws rpc::FrameError
// (Stream).
void write_locked(int fd, const EncodedFrame& frame);

// The handshake reply, written before the session's output state exists. Throws rpc::FrameError.
void write_raw_frame(int fd, const rpc::Frame& frame);

}  // namespace vesk::server
