// The session's output on a real pipe: numbering, the oversize reply, credit gates.
#include "server/session_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "server/frame_io.hpp"

namespace vesk::server {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2];
};

TEST(SessionOutput, AnOversizeResponseBecomesTheFrameLimitFailure) {
  Pipe pipe;
  SessionOutput output(pipe.fds[1], 200);
  FrameReader reader(pipe.fds[0]);
  const std::string big(300, 'x');
  std::lock_guard guard(output.mutex);
  output.last_received = 4;

  output.write_frame(3, rpc::Message(rpc::ResponseResult(core::json::Value(big))));
  EXPECT_EQ(reader.read_frame(),
            (rpc::Frame{3, 1, 4,
                        rpc::ResponseResult(
                            rpc::RpcFailure{rpc::RpcFailureKind::Internal,
                                            "The remote response exceeds the frame limit."})}));

  // Any other message that is too large is not sent, and its seq is used by the next frame.
  try {
    output.write_frame(3, rpc::Message(rpc::message::TerminalWrite{big}));
    ADD_FAILURE() << "an oversize event was written";
  } catch (const rpc::FrameError& error) {
    EXPECT_EQ(error.kind(), rpc::FrameErrorKind::TooLarge);
  }
  EXPECT_EQ(output.last_sent, 1u);
  output.write_frame(0, rpc::Message(rpc::message::Pong{}));
  EXPECT_EQ(reader.read_frame(), (rpc::Frame{0, 2, 4, rpc::message::Pong{}}));
}

// A body encoded before its frame is numbered goes out as the very bytes of the whole frame.
TEST(SessionOutput, ABodyEncodedAheadGivesTheBytesOfTheWholeFrame) {
  const rpc::Message messages[] = {
      rpc::message::Ping{},
      rpc::ResponseResult(core::json::Value(core::json::Object{
          {"content", core::json::Value("line \"one\"\n\ttwo \\ \u00e9\x01\n")}, {"hash", core::json::Value("h")}})),
      rpc::ResponseResult(rpc::RpcFailure{rpc::RpcFailureKind::Internal, "no"}),
      rpc::message::TerminalWrite{"x"},
  };
  for (const rpc::Message& message : messages) {
    const rpc::Frame frame{7, 123456789012, 42, message};
    const EncodedFrame whole = encode_frame_within(frame, rpc::kMaxFrameBody);
    const EncodedFrame around = frame_around(7, 123456789012, 42, encode_body(message), rpc::kMaxFrameBody);
    EXPECT_EQ(around.bytes(), whole.bytes());
  }
  Pipe pipe;
  SessionOutput output(pipe.fds[1]);
  FrameReader reader(pipe.fds[0]);
  std::lock_guard guard(output.mutex);
  output.last_received = 9;
  output.write_frame(2, encode_body(messages[1]));
  EXPECT_EQ(reader.read_frame(), (rpc::Frame{2, 1, 9, messages[1]}));
}

TEST(SessionOutput, FramesAtTheSizeLimitPass) {
  Pipe pipe;
  // 33,554,432 bytes of JSON are read; one more is refused before the payload is read.
  const int big_pipe = ::fcntl(pipe.fds[1], F_SETPIPE_SZ, 1 << 20);
  ASSERT_GT(big_pipe, 0);
  rpc::Frame frame{1, 1, 0, rpc::message::TerminalWrite{""}};
  const size_t bare = core::json::to_string(frame).size();
  frame.body = rpc::message::TerminalWrite{std::string(rpc::kMaxFrameBody - bare, 'x')};
  const EncodedFrame wire = encode_frame_within(frame, rpc::kMaxFrameBody);
  ASSERT_EQ(wire.json.size(), rpc::kMaxFrameBody);
  std::thread writer([&] {
    write_locked(pipe.fds[1], wire);
    write_locked(pipe.fds[1], EncodedFrame{{'\x02', 0, 0, 1}, ""});
  });
  FrameReader reader(pipe.fds[0]);
  EXPECT_EQ(reader.read_frame(), frame);
  try {
    reader.read_frame();
    ADD_FAILURE() << "a frame over the limit was read";
  } catch (const rpc::FrameError& error) {
    EXPECT_EQ(std::string(error.what()), "remote frame exceeds its size limit");
  }
  writer.join();
}

TEST(SessionOutput, StreamEventsSpendCreditsAndReportALoss) {
  Pipe pipe;
  auto output = std::make_shared<SessionOutput>(pipe.fds[1]);
  FrameReader reader(pipe.fds[0]);
  const auto gate = std::make_shared<CreditGate>();
  gate->credits = 1;
  output->gates[5] = gate;
  const rpc::ServerEvent event = rpc::event::TunnelClosed{};

  EXPECT_TRUE(post_session_event(*output, 5, event));
  ASSERT_TRUE(reader.read_frame());
  // No credit left: a closed gate gives up at once, drops the event and marks the stream.
  std::thread closer([&] {
    while (true) {
      {
        std::lock_guard guard(gate->mutex);
        if (gate->credits == 0) break;
      }
      std::this_thread::yield();
    }
    gate->close();
  });
  EXPECT_FALSE(post_session_event(*output, 5, event));
  closer.join();
  EXPECT_FALSE(post_session_event(*output, 9, event));  // a channel without a gate
  finish_stream(*output, 5);
  EXPECT_EQ(reader.read_frame(), (rpc::Frame{5, 2, 0, rpc::message::StreamFailed{}}));
  finish_stream(*output, 5);  // reported once
  std::lock_guard guard(output->mutex);
  EXPECT_EQ(output->last_sent, 2u);
}

}  // namespace
}  // namespace vesk::server
