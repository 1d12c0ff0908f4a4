#include "pty_daemon/protocol.hpp"

#include <gtest/gtest.h>

namespace vesk::pty_daemon {
namespace {

TEST(Protocol, WritesCompactLinesWithTypeFirstAndEveryOptionalKey) {
  request::Resize resize{"s1", 120, 40};
  EXPECT_EQ(serialize_daemon_request(request::List{}), R"({"type":"list"})");
  EXPECT_EQ(serialize_daemon_request(request::Kill{"s1"}), R"({"type":"kill","id":"s1"})");
  EXPECT_EQ(serialize_daemon_request(resize), R"({"type":"resize","id":"s1","cols":120,"rows":40})");
  EXPECT_EQ(serialize_daemon_request(request::AttachAfter{"s1", 7}),
            R"({"type":"attachAfter","id":"s1","after_seq":7})");
  EXPECT_EQ(serialize_daemon_message(message::Exit{"s1", std::nullopt}),
            R"({"type":"exit","id":"s1","code":null})");
  EXPECT_EQ(serialize_daemon_message(message::Snapshot{"s1", "\x1b[31m\xC3\xA9\n", 3, 42, 100, 30}),
            R"({"type":"snapshot","id":"s1","data":"\u001b[31mé\n","last_seq":3,"pid":42,)"
            R"("cols":100,"rows":30})");
  EXPECT_EQ(serialize_daemon_message(message::Usage{{SessionUsage{"s1", 10, 20}}}),
            R"({"type":"usage","sessions":[{"id":"s1","memory_kib":10,"cpu_millis":20}]})");
  request::Create create{"", "/tmp", "sh", {"-l"}, {{"A", "1"}}, 80, 24, true};
  EXPECT_EQ(serialize_daemon_request(create),
            R"({"type":"create","id":"","cwd":"/tmp","program":"sh","args":["-l"],)"
            R"("env":[["A","1"]],"cols":80,"rows":24,"outside_app":true})");
}

TEST(Protocol, ReadsLenientlyWhereAllowed) {
  const auto create = std::get<request::Create>(
      parse_daemon_request(R"({"cwd":"/tmp","program":"sh","cols":80,"rows":24,"type":"create"} )"
                           "\r"));
  EXPECT_EQ(create.id, "");
  EXPECT_TRUE(create.args.empty());
  EXPECT_TRUE(create.env.empty());
  EXPECT_FALSE(create.outside_app);
  EXPECT_TRUE(std::holds_alternative<request::List>(parse_daemon_request(R"({"type":"list","x":1})")));
  const auto created = std::get<message::Created>(parse_daemon_message(R"({"type":"created","id":"s1"})"));
  EXPECT_FALSE(created.pid.has_value());
  // A daemon of an earlier release says no size.
  const auto unsized = std::get<message::Snapshot>(
      parse_daemon_message(R"({"type":"snapshot","id":"s1","data":"","last_seq":0})"));
  EXPECT_EQ(std::make_pair(unsized.cols, unsized.rows), std::make_pair(uint16_t{0}, uint16_t{0}));
}

TEST(Protocol, RefusalsCarryTheReaderTexts) {
  struct Case {
    std::string line;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {R"({"type":"kill"})", "missing field `id` at line 1 column 15"},
      {R"({"id":"s1"})", "missing field `type` at line 1 column 11"},
      {R"({"type":"list","type":"list"})", "duplicate field `type` at line 1 column 21"},
      // A variant with fields read at once from its leading tag still refuses a second tag, and
      // a broken end before a wrong field.
      {R"({"type":"kill","id":"a","type":"kill"})", "duplicate field `type` at line 1 column 30"},
      {R"({"type":"write","id":1,"data":"x\u001b")",
       "EOF while parsing an object at line 1 column 39"},
      {R"({"type":"kill","id":"a","id":"b"})", "duplicate field `id` at line 1 column 28"},
      {R"({"type":"create","cwd":"/","program":"sh","cols":65536,"rows":24})",
       "invalid value: integer `65536`, expected u16 at line 1 column 54"},
      {R"({"type":"list"} x)", "trailing characters at line 1 column 17"},
      {R"({"type":"Hello","token":"t"})",
       "unknown variant `Hello`, expected one of `hello`, `create`, `write`, `resize`, `attach`, "
       "`attachAfter`, `kill`, `foreground`, `list`, `event`, `take`, `outside`, `adopt`, "
       "`hibernate`, `wake`, `usage`, `shutdown` at line 1 column 15"},
      {R"({"type":"write","id":1,"data":""})",
       "invalid type: integer `1`, expected a string at line 1 column 22"},
  };
  for (const Case& c : cases) {
    try {
      parse_daemon_request(c.line);
      ADD_FAILURE() << "accepted " << c.line;
    } catch (const json::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.reason) << c.line;
    }
  }
}

TEST(Protocol, ReportFormRendersVariantsAndFields) {
  EXPECT_EQ(render_message(message::Ok{}), "Ok");
  EXPECT_EQ(render_message(message::Error{"no \"x\"\n"}), R"(Error { message: "no \"x\"\n" })");
  EXPECT_EQ(render_message(message::Created{"s1", 42}), R"(Created { id: "s1", pid: Some(42) })");
  EXPECT_EQ(render_message(message::Exit{"s1", std::nullopt}), R"(Exit { id: "s1", code: None })");
  EXPECT_EQ(render_message(message::Events{{PendingEvent{"claude", "{}"}}}),
            R"(Events { events: [PendingEvent { harness: "claude", payload: "{}" }] })");
  EXPECT_EQ(render_message(message::Sessions{{"a", "b"}}), R"(Sessions { ids: ["a", "b"] })");
}

}  // namespace
}  // namespace vesk::pty_daemon
