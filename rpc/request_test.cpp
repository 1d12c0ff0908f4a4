#include "rpc/request.hpp"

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

const RemoteCheckout kCheckout{"/p", "/p/.git", "1:2", std::nullopt, "abc"};
constexpr const char* kCheckoutText =
    R"({"path":"/p","gitCommonDir":"/p/.git","gitIdentity":"1:2","branch":null,"head":"abc"})";

std::string with_checkout(std::string text) {
  const auto at = text.find("CHECKOUT");
  return at == std::string::npos ? text : text.replace(at, 8, kCheckoutText);
}

TEST(RequestTest, EveryVariantWritesItsFormAndReadsBack) {
  struct Row {
    Request value;
    std::string canonical;
  };
  const std::vector<Row> rows = {
      {request::Inspect{"/srv/app"}, R"({"request":"inspect","path":"/srv/app"})"},
      {request::Clone{"ssh://git@h/r.git"}, R"({"request":"clone","origin":"ssh://git@h/r.git"})"},
      {request::Bootstrap{"o", "main", std::nullopt, "feature"},
       R"({"request":"bootstrap","origin":"o","publishedBase":"main","expectedBase":null,"branch":"feature"})"},
      {request::Bootstrap{"o", "main", std::string(40, 'a'), "feature"},
       R"({"request":"bootstrap","origin":"o","publishedBase":"main","expectedBase":")" +
           std::string(40, 'a') + R"(","branch":"feature"})"},
      {request::Worktree{kCheckout, Operation{operation::Status{}}},
       R"({"request":"worktree","checkout":CHECKOUT,"operation":{"method":"status"}})"},
      {request::Worktree{kCheckout, Operation{operation::Read{"src/a b.txt"}}},
       R"({"request":"worktree","checkout":CHECKOUT,"operation":{"method":"read","path":"src/a b.txt"}})"},
      {request::TerminalCreate{"s", "/w", "bash", {"-l", ""}, {{"A", "1"}, {"A", "2"}}, 65535, 0},
       R"({"request":"terminalCreate","session":"s","cwd":"/w","program":"bash","args":["-l",""],"env":[["A","1"],["A","2"]],"cols":65535,"rows":0})"},
      {request::TerminalCreate{"s", "/", "sh", {}, {}, 80, 24},
       R"({"request":"terminalCreate","session":"s","cwd":"/","program":"sh","args":[],"env":[],"cols":80,"rows":24})"},
      {request::TerminalKill{"s"}, R"({"request":"terminalKill","session":"s"})"},
      {request::TerminalList{}, R"({"request":"terminalList"})"},
      {request::EnsureAgent{HarnessId::Opencode}, R"({"request":"ensureAgent","harness":"opencode"})"},
      {request::PreparePrompt{"fix \"it\"\n"}, R"({"request":"preparePrompt","text":"fix \"it\"\n"})"},
  };
  for (const Row& row : rows) testing::expect_canonical(row.value, with_checkout(row.canonical));
}

TEST(RequestTest, OtherAcceptedFormsReadAsTheCanonicalOne) {
  struct Row {
    std::string input;
    std::string written;
  };
  const std::vector<Row> rows = {
      {R"({"path":"/a","request":"inspect"})", R"({"request":"inspect","path":"/a"})"},
      {R"({"request":"terminalList","session":"s","x":[1]})", R"({"request":"terminalList"})"},
      {R"({"request":"bootstrap","branch":"b","origin":"o","publishedBase":"main"})",
       R"({"request":"bootstrap","origin":"o","publishedBase":"main","expectedBase":null,"branch":"b"})"},
      {R"(["inspect","/a"])", R"({"request":"inspect","path":"/a"})"},
      {R"(["terminalList"])", R"({"request":"terminalList"})"},
      {R"(["bootstrap","o","main",null,"b"])",
       R"({"request":"bootstrap","origin":"o","publishedBase":"main","expectedBase":null,"branch":"b"})"},
      {R"({"operation":{"kind":"rebase","method":"pull"},"extra":1,"checkout":CHECKOUT,"request":"worktree"})",
       R"({"request":"worktree","checkout":CHECKOUT,"operation":{"method":"pull","kind":"rebase"}})"},
      {R"({"request":"worktree","checkout":CHECKOUT,"operation":{"method":24}})",
       R"({"request":"worktree","checkout":CHECKOUT,"operation":{"method":"status"}})"},
      {R"({"request":"ensureAgent","harness":{"omp":null}})", R"({"request":"ensureAgent","harness":"omp"})"},
  };
  for (const Row& row : rows) {
    const std::string written = with_checkout(row.written);
    testing::expect_reads<Request>(with_checkout(row.input), json::from_str<Request>(written),
                                   written);
  }
}

const char* const kRequestNames =
    "one of `inspect`, `clone`, `bootstrap`, `worktree`, `terminalCreate`, `terminalKill`, "
    "`terminalList`, `ensureAgent`, `preparePrompt`";

std::string create_with(std::string_view member) {
  return R"({"request":"terminalCreate","session":"s","cwd":"/","program":"sh","args":[],)" +
         std::string(member) + "}";
}

TEST(RequestTest, RepeatedKeysAreRefusedWhereTheyStand) {
  const auto text = reads_from_text<Request>();
  testing::expect_refusals({
      {R"({"request":"inspect","path":"a","request":"inspect"})", text,
       "duplicate field `request` at line 1 column 41"},
      {R"({"path":"a","request":"inspect","path":"b"})", text,
       "duplicate field `path` at line 1 column 38"},
      {R"({"request":"bootstrap","origin":"o","publishedBase":"m","branch":"b","expectedBase":null,"expectedBase":"x"})",
       text, "duplicate field `expectedBase` at line 1 column 103"},
  });
}

TEST(RequestTest, RefusalsNameTheFault) {
  // The same words from text and from a parsed value; text adds the place, checked in the
  // message tests.
  for (const auto& read : {reads_from_text<Request>(), reads_from_value<Request>()}) {
    const auto starts = [&](std::string input, std::string failure) {
      const std::string got =
          testing::failure_text<json::Error>([&] { read(with_checkout(input)); });
      EXPECT_TRUE(got.starts_with(failure)) << input << "\n  gave: " << got;
    };
    starts("5", "invalid type: integer `5`, expected internally tagged enum Request");
    starts("{}", "missing field `request`");
    starts("[]", "missing field `request`");
    starts(R"({"request":"Inspect","path":"a"})",
           std::string("unknown variant `Inspect`, expected ") + kRequestNames);
    starts(R"({"request":"bootstrap","branch":"b","origin":"o"})", "missing field `publishedBase`");
    starts(R"(["bootstrap","o"])",
           "invalid length 1, expected struct variant Request::Bootstrap with 4 elements");
    starts(R"(["inspect"])", "invalid length 0, expected struct variant Request::Inspect with 1 element");
    starts(R"(["terminalCreate","s","/","sh",[],[],80])",
           "invalid length 6, expected struct variant Request::TerminalCreate with 7 elements");
    starts(R"(["terminalList",1])", "invalid length 1");
    starts(create_with(R"("env":[],"cols":65536,"rows":1)"),
           "invalid value: integer `65536`, expected u16");
    starts(create_with(R"("env":[],"cols":-1,"rows":1)"), "invalid value: integer `-1`, expected u16");
    starts(create_with(R"("env":{"A":"1"},"cols":1,"rows":1)"),
           "invalid type: map, expected a sequence");
    starts(create_with(R"("env":[["A"]],"cols":1,"rows":1)"), "invalid length 1");
    starts(create_with(R"("env":[["A",1]],"cols":1,"rows":1)"),
           "invalid type: integer `1`, expected a string");
    starts(R"({"request":"worktree","checkout":CHECKOUT})", "missing field `operation`");
    starts(R"({"request":"worktree","operation":{"method":"status"}})", "missing field `checkout`");
    starts(R"({"request":"worktree","checkout":CHECKOUT,"operation":{"path":"a"}})",
           "missing field `method`");
    starts(R"({"request":"worktree","checkout":{"path":"/p"},"operation":{"method":"status"}})",
           "missing field `gitCommonDir`");
    starts(R"({"request":"ensureAgent","harness":"Claude"})",
           "unknown variant `Claude`, expected one of `claude`, `codex`, `opencode`, `omp`");
    // The request is taken whole before its variant is known: its fields follow the rules of a
    // taken value, from text as from a parsed value.
    starts(R"({"request":"ensureAgent","harness":5})",
           "invalid type: integer `5`, expected string or map");
    starts(R"({"request":"ensureAgent","harness":{}})",
           "invalid value: map, expected map with a single key");
    starts(create_with(R"("env":[["A","1","2"]],"cols":1,"rows":1)"),
           "invalid length 3, expected 2 elements in sequence");
    starts(R"({"request":"worktree","checkout":["/p","/p/.git","1:2",null,"abc","x"],"operation":{"method":"status"}})",
           "invalid length 6, expected 5 elements in sequence");
    starts(R"({"request":"worktree","checkout":CHECKOUT,"operation":{"method":"pull","kind":{}}})",
           "invalid value: map, expected map with a single key");
  }
}

}  // namespace
}  // namespace vesk::rpc
