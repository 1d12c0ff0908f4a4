#include "rpc/server_event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/json_table.hpp"
#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

namespace json = core::json;
using core::agents::HarnessId;
using testing::reads_from_text;
using testing::reads_from_value;

json::Uuid tool_call_id() {
  json::Uuid u;
  std::string why;
  EXPECT_TRUE(json::Uuid::parse("00000000-0000-4000-8000-00000000abcd", u, why)) << why;
  return u;
}

TEST(ServerEventTest, EveryVariantWritesItsFormAndReadsBack) {
  struct Row {
    ServerEvent value;
    std::string canonical;
  };
  const std::vector<Row> rows = {
      {event::AgentHook{"s", HookReport{HarnessId::Codex, json::parse(R"({"z":[1],"a":"b"})")}},
       R"({"event":"agentHook","data":{"session":"s","report":{"harness":"codex","payload":{"z":[1],"a":"b"}}}})"},
      {event::AgentTool{"s", tool_call_id(), "open", json::Value()},
       R"({"event":"agentTool","data":{"session":"s","id":"00000000-0000-4000-8000-00000000abcd","tool":"open","arguments":null}})"},
      {event::WatchChanged{{"src", "a b"}, false, true},
       R"({"event":"watchChanged","data":{"directories":["src","a b"],"everything":false,"git":true}})"},
      {event::WatchError{"gone"}, R"({"event":"watchError","data":{"message":"gone"}})"},
      {event::TerminalSnapshot{"s", "$ \x1b[0m", 4294967295u, std::nullopt},
       R"({"event":"terminalSnapshot","data":{"session":"s","data":"$ \u001b[0m","last_seq":4294967295,"pid":null}})"},
      {event::TerminalSnapshot{"s", "", 0, 42},
       R"({"event":"terminalSnapshot","data":{"session":"s","data":"","last_seq":0,"pid":42}})"},
      {event::TerminalOutput{"s", 7, "hi\n"},
       R"({"event":"terminalOutput","data":{"session":"s","seq":7,"data":"hi\n"}})"},
      {event::TerminalExit{"s", std::nullopt},
       R"({"event":"terminalExit","data":{"session":"s","code":null}})"},
      {event::TerminalExit{"s", -1}, R"({"event":"terminalExit","data":{"session":"s","code":-1}})"},
      {event::TerminalError{"s", "bad"},
       R"({"event":"terminalError","data":{"session":"s","message":"bad"}})"},
      {event::TunnelData{{104, 105}}, R"({"event":"tunnelData","data":{"data":[104,105]}})"},
      {event::TunnelClosed{}, R"({"event":"tunnelClosed"})"},
      {event::TunnelError{"refused"}, R"({"event":"tunnelError","data":{"message":"refused"}})"},
  };
  for (const Row& row : rows) testing::expect_canonical(row.value, row.canonical);
}

TEST(ServerEventTest, OtherAcceptedFormsReadAsTheCanonicalOne) {
  struct Row {
    std::string input;
    std::string written;
  };
  const std::vector<Row> rows = {
      {R"({"event":"tunnelClosed","data":null})", R"({"event":"tunnelClosed"})"},
      {R"({"data":{"session":"s","code":3},"event":"terminalExit"})",
       R"({"event":"terminalExit","data":{"session":"s","code":3}})"},
      {R"({"event":"terminalExit","data":{"session":"s"}})",
       R"({"event":"terminalExit","data":{"session":"s","code":null}})"},
      {R"({"note":1,"event":"watchError","data":{"extra":[1,2],"message":"m"}})",
       R"({"event":"watchError","data":{"message":"m"}})"},
      {R"(["watchError",{"message":"m"}])", R"({"event":"watchError","data":{"message":"m"}})"},
      {R"(["tunnelClosed",null])", R"({"event":"tunnelClosed"})"},
      {R"({"event":{"terminalOutput":null},"data":{"session":"s","seq":1,"data":"\u001b"}})",
       R"({"event":"terminalOutput","data":{"session":"s","seq":1,"data":"\u001b"}})"},
      {R"({"event":"tunnelData","data":{"data":[0,255]}})",
       R"({"event":"tunnelData","data":{"data":[0,255]}})"},
      {R"({"event":"agentHook","data":{"report":["omp",null],"session":"s"}})",
       R"({"event":"agentHook","data":{"session":"s","report":{"harness":"omp","payload":null}}})"},
      {R"({"event":"agentHook","data":{"session":"s","report":{"payload":1,"x":0,"harness":{"claude":null}}}})",
       R"({"event":"agentHook","data":{"session":"s","report":{"harness":"claude","payload":1}}})"},
  };
  for (const Row& row : rows) {
    testing::expect_reads<ServerEvent>(row.input, json::from_str<ServerEvent>(row.written),
                                       row.written);
  }
  // Control characters travel escaped and read back as themselves.
  const auto out = json::from_str<ServerEvent>(
      R"({"event":"terminalOutput","data":{"session":"s","seq":1,"data":"\u001b[31m"}})");
  EXPECT_EQ(std::get<event::TerminalOutput>(out).data, "\x1b[31m");
}

const char* const kEventNames =
    "one of `agentHook`, `agentTool`, `watchChanged`, `watchError`, `terminalSnapshot`, "
    "`terminalOutput`, `terminalExit`, `terminalError`, `tunnelData`, `tunnelClosed`, "
    "`tunnelError`";

TEST(ServerEventTest, RefusalsNameTheFaultAndItsPlace) {
  const auto text = reads_from_text<ServerEvent>();
  testing::expect_refusals({
      {R"({"event":"tunnelClosed","data":{}})", text,
       "invalid type: map, expected unit variant ServerEvent::TunnelClosed at line 1 column 31"},
      {R"({"data":{"session":"s","code":3}})", text, "missing field `event` at line 1 column 33"},
      {R"({})", text, "missing field `event` at line 1 column 2"},
      {R"({"event":"terminalExit","data":{"session":"s","code":2147483648}})", text,
       "invalid value: integer `2147483648`, expected i32 at line 1 column 63"},
      {R"({"event":"terminalOutput","data":{"session":"s","seq":4294967296,"data":""}})", text,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 64"},
      {R"({"event":"terminalOutput","data":{"session":"s","seq":1.0,"data":""}})", text,
       "invalid type: floating point `1.0`, expected u32 at line 1 column 57"},
      {R"({"event":"watchError","data":["m"]})", text,
       "invalid type: sequence, expected struct variant ServerEvent::WatchError at line 1 column 29"},
      {R"(["watchError"])", text,
       "invalid length 1, expected adjacently tagged enum ServerEvent at line 1 column 14"},
      {R"(["tunnelClosed"])", text,
       "invalid length 1, expected adjacently tagged enum ServerEvent at line 1 column 16"},
      {R"({"event":"TerminalExit","data":{"session":"s"}})", text,
       std::string("unknown variant `TerminalExit`, expected ") + kEventNames +
           " at line 1 column 23"},
      {R"({"event":"terminalSnapshot","data":{"session":"s","data":"","last_seq":1,"pid":null,"pid":5}})",
       text, "duplicate field `pid` at line 1 column 89"},
      {R"({"event":"tunnelData","data":{"data":[256]}})", text,
       "invalid value: integer `256`, expected u8 at line 1 column 41"},
      {R"({"event":"tunnelData","data":{"data":"aGk="}})", text,
       "invalid type: string \"aGk=\", expected a sequence at line 1 column 43"},
      {R"({"event":"watchChanged","data":{"directories":[],"git":true}})", text,
       "missing field `everything` at line 1 column 60"},
      {R"({"event":"watchChanged","data":{"directories":[]}})", text,
       "missing field `everything` at line 1 column 49"},
      {R"({"event":"agentTool","data":{"session":"s","id":"00000000-0000-4000-8000-00000000abcd","tool":"t"}})",
       text, "missing field `arguments` at line 1 column 98"},
      {R"({"event":"agentTool","data":{"session":"s","arguments":1}})", text,
       "missing field `id` at line 1 column 57"},
      {R"({"event":"agentHook","data":{"session":"s","report":{"harness":"Claude","payload":1}}})",
       text,
       "unknown variant `Claude`, expected one of `claude`, `codex`, `opencode`, `omp` at line 1 "
       "column 71"},
      {R"({"event":"agentHook","data":{"session":"s","report":{"harness":"omp"}}})", text,
       "missing field `payload` at line 1 column 69"},
      {R"({"event":"agentHook","data":{"session":"s","report":["omp"]}})", text,
       "invalid length 1, expected struct HookReport with 2 elements at line 1 column 59"},
      {R"({"event":"agentHook","data":{"session":"s","report":"omp"}})", text,
       "invalid type: string \"omp\", expected struct HookReport at line 1 column 57"},
      {R"(true)", text,
       "invalid type: boolean `true`, expected adjacently tagged enum ServerEvent at line 1 column 4"},
  });
  const auto value = reads_from_value<ServerEvent>();
  testing::expect_refusals({
      {R"({"event":"tunnelClosed","data":{}})", value,
       "invalid type: map, expected unit variant ServerEvent::TunnelClosed"},
      {R"({"event":"watchError","data":["m"]})", value,
       "invalid type: sequence, expected struct variant ServerEvent::WatchError"},
      {R"({"data":{"message":"m"}})", value, "missing field `event`"},
      {R"([])", value, "invalid length 0, expected adjacently tagged enum ServerEvent"},
  });
}

}  // namespace
}  // namespace vesk::rpc
