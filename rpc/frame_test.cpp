#include "rpc/frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

namespace json = core::json;

constexpr const char* kJournal = "67e55044-10b1-426f-9247-bb680e5fe0c8";

json::Uuid journal() {
  json::Uuid u;
  std::string why;
  EXPECT_TRUE(json::Uuid::parse(kJournal, u, why)) << why;
  return u;
}

std::string body_of(const std::string& frame_bytes) { return frame_bytes.substr(4); }

uint32_t length_of(const std::string& frame_bytes) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(frame_bytes[i]);
  return n;
}

std::string decode_failure(std::string_view body) {
  return testing::failure_text<FrameError>([&] { decode_frame(body); });
}

TEST(FrameTest, EncodesTheBigEndianLengthThenCompactJson) {
  const std::string bytes = encode_frame(Frame{1, 2, 3, message::Ping{}});
  const std::string text = R"({"channel":1,"seq":2,"ack":3,"body":{"type":"ping"}})";
  ASSERT_EQ(bytes.size(), text.size() + 4);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0", 3) + static_cast<char>(text.size()));
  EXPECT_EQ(body_of(bytes), text);
}

TEST(FrameTest, EveryFrameEncodesToTheSameBytesEachTime) {
  const std::vector<Frame> frames = {
      {0, 0, 0, message::Hello{kProtocolVersion, std::nullopt}},
      {0, 0, 0, message::Hello{kProtocolVersion, journal()}},
      {4294967295u, 18446744073709551615ull, 18446744073709551615ull, message::StreamCredit{}},
      {7, 9, 4, message::Request{journal(), Request{request::Bootstrap{"o", "main", std::nullopt, "b"}}}},
      {7, 10, 4, ResponseResult{json::parse(R"([[{"path":"a"}],"abc"])")}},
      {2, 11, 5, ServerEvent{event::TerminalOutput{"s", 3, "\x1b[0m\xe2\x9c\x93"}}},
      {3, 12, 6, message::TunnelData{{0, 1, 254, 255}}},
  };
  for (const Frame& frame : frames) {
    const std::string bytes = encode_frame(frame);
    EXPECT_EQ(encode_frame(frame), bytes);
    EXPECT_EQ(length_of(bytes), bytes.size() - 4);
    const Frame back = decode_frame(body_of(bytes));
    EXPECT_EQ(back, frame) << body_of(bytes);
    EXPECT_EQ(encode_frame(back), bytes);
  }
}

TEST(FrameTest, TheSizeLimitIsExactly32MiBOfJson) {
  const std::string empty = body_of(encode_frame(Frame{1, 1, 0, message::TerminalWrite{""}}));
  const size_t room = kMaxFrameBody - empty.size();
  Frame at_limit{1, 1, 0, message::TerminalWrite{std::string(room, 'a')}};
  const std::string bytes = encode_frame(at_limit);
  ASSERT_EQ(bytes.size(), kMaxFrameBody + 4);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(decode_frame(std::string_view(bytes).substr(4)), at_limit);

  Frame over{1, 1, 0, message::TerminalWrite{std::string(room + 1, 'a')}};
  const FrameError error = testing::thrown<FrameError>([&] { encode_frame(over); });
  EXPECT_EQ(error.kind(), FrameErrorKind::TooLarge);
  EXPECT_STREQ(error.what(), "remote frame exceeds its size limit");
}

TEST(FrameTest, DecodesOneFrameInAnyOfItsForms) {
  const Frame ping{1, 2, 3, message::Ping{}};
  for (const char* body : {
           R"({"channel":1,"seq":2,"ack":3,"body":{"type":"ping"}})",
           " \t\r\n{\"channel\":1,\"seq\":2,\"ack\":3,\"body\":{\"type\":\"ping\"}} \n\r\t",
           R"({"body":{"data":null,"type":"ping"},"ack":3,"seq":2,"channel":1})",
           R"({"channel":1,"extra":[1,{"x":null}],"seq":2,"ack":3,"body":{"type":"ping"}})",
           R"([1,2,3,{"type":"ping"}])",
       }) {
    EXPECT_EQ(decode_frame(body), ping) << body;
  }
}

TEST(FrameTest, RefusesWhatIsNotOneFrame) {
  struct Row {
    std::string body;
    std::string failure;
  };
  const std::vector<Row> rows = {
      {R"({"channel":1,"seq":2,"ack":3,"body":{"type":"ping"}} x)",
       "remote frame: trailing characters at line 1 column 54"},
      {R"({"channel":1,"seq":2,"ack":3,"body":{"type":"ping"}}{})",
       "remote frame: trailing characters at line 1 column 53"},
      {R"({"channel":4294967296,"seq":2,"ack":3,"body":{"type":"ping"}})",
       "remote frame: invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"channel":-1,"seq":2,"ack":3,"body":{"type":"ping"}})",
       "remote frame: invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"channel":1,"seq":18446744073709551616,"ack":3,"body":{"type":"ping"}})",
       "remote frame: invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 39"},
      {R"({"channel":1,"seq":2,"ack":3})", "remote frame: missing field `body` at line 1 column 29"},
      {R"({"body":{"type":"ping"}})", "remote frame: missing field `channel` at line 1 column 24"},
      {R"({"channel":1,"channel":1,"seq":2,"ack":3,"body":{"type":"ping"}})",
       "remote frame: duplicate field `channel` at line 1 column 22"},
      {R"([1,2,3])", "remote frame: invalid length 3, expected struct Frame with 4 elements at line 1 column 7"},
      {R"([1,2,3,{"type":"ping"},5])", "remote frame: trailing characters at line 1 column 24"},
      {R"("frame")", "remote frame: invalid type: string \"frame\", expected struct Frame at line 1 column 7"},
      {R"()", "remote frame: EOF while parsing a value at line 1 column 0"},
      {R"({"channel":1,"seq":2,"ack":3,"body":{"type":"ping"})",
       "remote frame: EOF while parsing an object at line 1 column 51"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(decode_failure(row.body), row.failure) << row.body;
    EXPECT_EQ(testing::thrown<FrameError>([&] { decode_frame(row.body); }).kind(),
              FrameErrorKind::Json);
  }
}

// A reader's failure that quotes a NUL keeps its whole text, place included.
TEST(FrameTest, AFailureQuotingANulKeepsItsWholeText) {
  const std::string body = R"({"channel":0,"seq":0,"ack":0,"body":{"type":"hel\u0000lo"}})";
  const FrameError error = testing::thrown<FrameError>([&] { decode_frame(body); });
  const std::string& text = error.message();
  const std::string lead("remote frame: unknown variant `hel\0lo`, expected ", 49);
  EXPECT_TRUE(text.starts_with(lead)) << text;
  EXPECT_TRUE(text.ends_with(" at line 1 column 57")) << text;
}

// A frame whose deepest array lies `depth` levels down, the frame's own object being level 1:
// frame, body and reply content take three levels, the reply's result the rest.
std::string frame_of_depth(int depth, bool content_first) {
  const int arrays = depth - 3;
  const std::string result = std::string(static_cast<size_t>(arrays), '[') +
                             std::string(static_cast<size_t>(arrays), ']');
  const std::string data = std::string(R"({"id":")") + kJournal + R"(","result":)" + result + "}";
  const std::string body = content_first
                               ? R"({"data":)" + data + R"(,"type":"agentToolReply"})"
                               : R"({"type":"agentToolReply","data":)" + data + "}";
  return R"({"channel":1,"seq":1,"ack":0,"body":)" + body + "}";
}

TEST(FrameTest, NestingStopsAt127Levels) {
  for (bool content_first : {false, true}) {
    SCOPED_TRACE(content_first ? "content first" : "tag first");
    const Frame deepest = decode_frame(frame_of_depth(127, content_first));
    const auto& reply = std::get<message::AgentToolReply>(deepest.body);
    EXPECT_EQ(json::to_string(reply.result).size(), 2u * 124);
    const std::string failure = decode_failure(frame_of_depth(128, content_first));
    EXPECT_TRUE(failure.starts_with("remote frame: recursion limit exceeded at line 1 column "))
        << failure;
  }
}

TEST(FrameTest, CheckHelloTakesOnlyAFirstHelloOfThisVersion) {
  struct Row {
    std::string name;
    Frame frame;
    std::optional<FrameErrorKind> refusal;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"desktop hello", {0, 0, 0, message::Hello{5, std::nullopt}}, std::nullopt, ""},
      {"server hello", {0, 0, 0, message::Hello{5, journal()}}, std::nullopt, ""},
      {"older version", {0, 0, 0, message::Hello{4, std::nullopt}}, FrameErrorKind::Version,
       "remote protocol version 4 is incompatible with 5"},
      {"newer version, late seq", {0, 7, 2, message::Hello{6, journal()}}, FrameErrorKind::Version,
       "remote protocol version 6 is incompatible with 5"},
      {"channel 1", {1, 0, 0, message::Hello{5, std::nullopt}}, FrameErrorKind::Invalid,
       "invalid remote frame"},
      {"other version on channel 1", {1, 0, 0, message::Hello{4, std::nullopt}},
       FrameErrorKind::Invalid, "invalid remote frame"},
      {"seq 1", {0, 1, 0, message::Hello{5, std::nullopt}}, FrameErrorKind::Invalid,
       "invalid remote frame"},
      {"ack 1", {0, 0, 1, message::Hello{5, std::nullopt}}, FrameErrorKind::Invalid,
       "invalid remote frame"},
      {"ping", {0, 0, 0, message::Ping{}}, FrameErrorKind::Invalid, "invalid remote frame"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.refusal) {
      EXPECT_EQ(check_hello(row.frame), std::get<message::Hello>(row.frame.body).journal);
      continue;
    }
    const FrameError error = testing::thrown<FrameError>([&] { check_hello(row.frame); });
    EXPECT_EQ(error.kind(), *row.refusal);
    EXPECT_EQ(error.what(), row.text);
  }
}

TEST(FrameTest, ErrorTexts) {
  EXPECT_STREQ(FrameError::stream("Broken pipe").what(), "remote stream: Broken pipe");
  EXPECT_EQ(FrameError::stream("x").kind(), FrameErrorKind::Stream);
  EXPECT_STREQ(FrameError::json("expected value").what(), "remote frame: expected value");
}

}  // namespace
}  // namespace vesk::rpc
