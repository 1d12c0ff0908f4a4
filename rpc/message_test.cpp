#include "rpc/message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/json_table.hpp"
#include "testing/thrown.hpp"

namespace vesk::rpc {
namespace {

namespace json = core::json;
using testing::Refusal;
using testing::reads_from_text;
using testing::reads_from_value;

constexpr const char* kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

json::Uuid id() {
  json::Uuid u;
  std::string why;
  EXPECT_TRUE(json::Uuid::parse(kId, u, why)) << why;
  return u;
}

std::string with_id(std::string text) {
  const auto at = text.find("ID");
  return at == std::string::npos ? text : text.replace(at, 2, kId);
}

TEST(MessageTest, EveryVariantWritesItsFormAndReadsBack) {
  struct Row {
    Message value;
    std::string canonical;
  };
  const std::vector<Row> rows = {
      {message::Hello{5, std::nullopt}, R"({"type":"hello","data":{"version":5}})"},
      {message::Hello{5, id()}, R"({"type":"hello","data":{"version":5,"journal":"ID"}})"},
      {message::Ping{}, R"({"type":"ping"})"},
      {message::Pong{}, R"({"type":"pong"})"},
      {message::Request{id(), Request{request::Inspect{"/srv/app"}}},
       R"({"type":"request","data":{"id":"ID","request":{"request":"inspect","path":"/srv/app"}}})"},
      {ResponseResult{json::Value()}, R"({"type":"response","data":{"Ok":null}})"},
      {ResponseResult{json::parse("[]")}, R"({"type":"response","data":{"Ok":[]}})"},
      {ResponseResult{RpcFailure{RpcFailureKind::Git, "no"}},
       R"({"type":"response","data":{"Err":{"kind":"git","message":"no"}}})"},
      {ServerEvent{event::TunnelClosed{}}, R"({"type":"event","data":{"event":"tunnelClosed"}})"},
      {message::WatchSubscribe{"/w"}, R"({"type":"watchSubscribe","data":{"path":"/w"}})"},
      {message::WatchStop{}, R"({"type":"watchStop"})"},
      {message::StreamCredit{}, R"({"type":"streamCredit"})"},
      {message::TunnelCredit{}, R"({"type":"tunnelCredit"})"},
      {message::StreamAbort{}, R"({"type":"streamAbort"})"},
      {message::StreamFailed{}, R"({"type":"streamFailed"})"},
      {message::TerminalAttach{"s1", 4294967295u, 65535, 0},
       R"({"type":"terminalAttach","data":{"session":"s1","after_seq":4294967295,"cols":65535,"rows":0}})"},
      {message::TerminalWrite{"ls\r\x1b[A"},
       R"({"type":"terminalWrite","data":{"data":"ls\r\u001b[A"}})"},
      {message::TerminalResize{120, 40},
       R"({"type":"terminalResize","data":{"cols":120,"rows":40}})"},
      {message::TerminalKill{}, R"({"type":"terminalKill"})"},
      {message::TerminalDetach{}, R"({"type":"terminalDetach"})"},
      {message::TunnelOpen{8080}, R"({"type":"tunnelOpen","data":{"port":8080}})"},
      {message::TunnelData{{0, 104, 255}}, R"({"type":"tunnelData","data":{"data":[0,104,255]}})"},
      {message::TunnelData{{}}, R"({"type":"tunnelData","data":{"data":[]}})"},
      {message::TunnelClose{}, R"({"type":"tunnelClose"})"},
      {message::AgentToolReply{id(), json::parse(R"({"z":1,"a":[true,null]})")},
       R"({"type":"agentToolReply","data":{"id":"ID","result":{"z":1,"a":[true,null]}}})"},
      {message::AgentToolReply{id(), json::Value()},
       R"({"type":"agentToolReply","data":{"id":"ID","result":null}})"},
  };
  for (const Row& row : rows) testing::expect_canonical(row.value, with_id(row.canonical));
}

TEST(MessageTest, OtherAcceptedFormsReadAsTheCanonicalOne) {
  struct Row {
    std::string input;
    std::string written;
  };
  const std::vector<Row> rows = {
      {R"({"type":"ping","data":null})", R"({"type":"ping"})"},
      {R"({"type":{"ping":null}})", R"({"type":"ping"})"},
      {R"({"data":{"version":5},"type":"hello"})", R"({"type":"hello","data":{"version":5}})"},
      {R"({"type":"hello","data":{"version":5,"journal":null}})",
       R"({"type":"hello","data":{"version":5}})"},
      {R"({"type":"hello","data":{"journal":"67E55044-10B1-426F-9247-BB680E5FE0C8","version":5}})",
       R"({"type":"hello","data":{"version":5,"journal":"ID"}})"},
      {R"({"type":"hello","data":{"version":5,"journal":"{67e55044-10b1-426f-9247-bb680e5fe0c8}"}})",
       R"({"type":"hello","data":{"version":5,"journal":"ID"}})"},
      {R"({"type":"hello","data":{"version":5,"journal":"URN:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}})",
       R"({"type":"hello","data":{"version":5,"journal":"ID"}})"},
      {R"({"type":"hello","data":{"version":5,"journal":"67e5504410b1426f9247bb680e5fe0c8"}})",
       R"({"type":"hello","data":{"version":5,"journal":"ID"}})"},
      {R"(["tunnelOpen",{"port":8080}])", R"({"type":"tunnelOpen","data":{"port":8080}})"},
      {R"(["ping",null])", R"({"type":"ping"})"},
      {R"({"note":[1,{"x":null}],"type":"terminalResize","data":{"rows":2,"extra":{},"cols":1},"z":0})",
       R"({"type":"terminalResize","data":{"cols":1,"rows":2}})"},
      {R"({"data":{"Ok":{"b":1,"a":2}},"type":"response"})",
       R"({"type":"response","data":{"Ok":{"b":1,"a":2}}})"},
  };
  for (const Row& row : rows) {
    testing::expect_reads<Message>(row.input, json::from_str<Message>(with_id(row.written)),
                                   with_id(row.written));
  }
}

const char* const kMessageNames =
    "one of `hello`, `ping`, `pong`, `request`, `response`, `event`, `watchSubscribe`, "
    "`watchStop`, `streamCredit`, `tunnelCredit`, `streamAbort`, `streamFailed`, "
    "`terminalAttach`, `terminalWrite`, `terminalResize`, `terminalKill`, `terminalDetach`, "
    "`tunnelOpen`, `tunnelData`, `tunnelClose`, `agentToolReply`";

TEST(MessageTest, RefusalsFromTextNameTheFaultAndItsPlace) {
  const auto text = reads_from_text<Message>();
  testing::expect_refusals({
      {R"({"type":"ping","data":{}})", text,
       "invalid type: map, expected unit variant Message::Ping at line 1 column 22"},
      {R"({"type":"ping","data":1})", text,
       "invalid type: integer `1`, expected unit variant Message::Ping at line 1 column 23"},
      {R"({"type":"terminalResize"})", text, "missing field `data` at line 1 column 25"},
      {R"({"type":"event"})", text, "missing field `data` at line 1 column 16"},
      {R"({"data":null})", text, "missing field `type` at line 1 column 13"},
      {R"({})", text, "missing field `type` at line 1 column 2"},
      {R"({"type":"ping","type":"ping"})", text, "duplicate field `type` at line 1 column 21"},
      {R"({"type":"pong","data":null,"data":null})", text,
       "duplicate field `data` at line 1 column 33"},
      {R"({"type":"Ping"})", text,
       std::string("unknown variant `Ping`, expected ") + kMessageNames + " at line 1 column 14"},
      {R"(["ping"])", text,
       "invalid length 1, expected adjacently tagged enum Message at line 1 column 8"},
      {R"([])", text, "invalid length 0, expected adjacently tagged enum Message at line 1 column 2"},
      {R"(5)", text, "invalid type: integer `5`, expected adjacently tagged enum Message at line 1 column 1"},
      {R"({"type":"tunnelOpen","data":[8080]})", text,
       "invalid type: sequence, expected struct variant Message::TunnelOpen at line 1 column 28"},
      {R"({"type":"hello","data":{}})", text, "missing field `version` at line 1 column 25"},
      {R"({"type":"terminalAttach","data":{"session":"s"}})", text,
       "missing field `after_seq` at line 1 column 47"},
      {R"({"type":"terminalAttach","data":{"session":"s","after_seq":1,"cols":65536,"rows":1}})",
       text, "invalid value: integer `65536`, expected u16 at line 1 column 73"},
      {R"({"type":"terminalAttach","data":{"session":"s","after_seq":-1,"cols":1,"rows":1}})",
       text, "invalid value: integer `-1`, expected u32 at line 1 column 61"},
      {R"({"type":"terminalResize","data":{"cols":1.0,"rows":1}})", text,
       "invalid type: floating point `1.0`, expected u16 at line 1 column 43"},
      {R"({"type":"terminalResize","data":{"cols":"5","rows":1}})", text,
       "invalid type: string \"5\", expected u16 at line 1 column 43"},
      {R"({"type":"terminalResize","data":{"cols":1,"cols":1,"rows":1}})", text,
       "duplicate field `cols` at line 1 column 48"},
      {R"({"type":"tunnelData","data":{"data":[256]}})", text,
       "invalid value: integer `256`, expected u8 at line 1 column 40"},
      {R"({"type":"tunnelData","data":{"data":"aGk="}})", text,
       "invalid type: string \"aGk=\", expected a sequence at line 1 column 42"},
      {R"({"type":"request","data":{"request":{"request":"terminalList"}}})", text,
       "missing field `id` at line 1 column 63"},
      {R"({"type":"agentToolReply","data":{"id":"67e55044-10b1-426f-9247-bb680e5fe0c8"}})", text,
       "missing field `result` at line 1 column 77"},
      {R"({"type":"agentToolReply","data":{"id":5,"result":1}})", text,
       "invalid type: integer `5`, expected a formatted UUID string at line 1 column 39"},
  });
}

TEST(MessageTest, ResponseResultsHoldExactlyOkOrErr) {
  const auto text = reads_from_text<Message>();
  const auto value = reads_from_value<Message>();
  for (const auto& read : {text, value}) {
    for (const char* input : {
             R"({"type":"response","data":{"Ok":null,"Err":{"kind":"git","message":"m"}}})",
             R"({"type":"response","data":"Ok"})",
             R"({"type":"response","data":{}})",
             R"({"type":"response","data":{"Fine":1}})",
             R"({"type":"response","data":[]})",
             R"({"type":"response","data":{"Err":{"kind":"git"}}})",
         }) {
      EXPECT_NE(testing::failure_text<json::Error>([&] { read(input); }), "(no failure)")
          << input;
    }
  }
  EXPECT_EQ(testing::failure_text<json::Error>(
                [&] { value(R"({"type":"response","data":{"Fine":1}})"); }),
            "unknown variant `Fine`, expected `Ok` or `Err`");
}

TEST(MessageTest, RefusalsFromAParsedValueUseTheSameWords) {
  const auto value = reads_from_value<Message>();
  testing::expect_refusals({
      {R"({"type":"ping","data":{}})", value,
       "invalid type: map, expected unit variant Message::Ping"},
      {R"({"type":"terminalResize"})", value, "missing field `data`"},
      {R"({"data":null})", value, "missing field `type`"},
      {R"({"type":"tunnelOpen","data":[8080]})", value,
       "invalid type: sequence, expected struct variant Message::TunnelOpen"},
      {R"(["ping"])", value, "invalid length 1, expected adjacently tagged enum Message"},
      {R"(true)", value, "invalid type: boolean `true`, expected adjacently tagged enum Message"},
      {R"({"type":"tunnelData","data":{"data":[-1]}})", value,
       "invalid value: integer `-1`, expected u8"},
  });
}

}  // namespace
}  // namespace vesk::rpc
