// The MCP session over stdio against the real server-everything, and against the scripted fake
// for what a real server never does.
#include "desktop/bots/mcp/session.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "desktop/bots/mcp/mcp_testing.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using test::everything_stdio;
using test::fake_stdio;
using test::seconds_from_now;

std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const McpError& error) {
    return error.what();
  }
  return "";
}

class McpStdio : public ::testing::Test {
 protected:
  vesk::testing::TempDir folder_;
};

TEST_F(McpStdio, HandshakeThenRequestsOnRealServer) {
  McpSession session = start_mcp_server(folder_.path(), everything_stdio(), seconds_from_now(20));
  const json::Value listed = session.request("tools/list", json::Object{}, seconds_from_now(10));
  ASSERT_NE(listed.get("tools"), nullptr);
  EXPECT_GT(listed.get("tools")->as_array().size(), 5u);
  const json::Value echoed = session.request(
      "tools/call",
      json::Object{{"name", "echo"}, {"arguments", json::Object{{"message", "hi there"}}}},
      seconds_from_now(10));
  EXPECT_NE(json::to_string(echoed).find("hi there"), std::string::npos);
  EXPECT_EQ(failure_of([&] { session.request("no/such", json::Object{}, seconds_from_now(10)); }),
            "The MCP server refused no/such. Check its setup and permissions.");
}

TEST_F(McpStdio, OnlyTheAllowedVariablesAndTheEntrysOwnReachTheServer) {
  // The Windows names pass as well wherever they are set.
  const std::vector<std::string> passed{"USERPROFILE", "SystemRoot", "WINDIR", "TEMP", "TMP"};
  ::setenv("VESK_MCP_LEAK_CHECK", "leaked", 1);
  for (const std::string& name : passed) ::setenv(name.c_str(), ("/t/" + name).c_str(), 1);
  McpSession session = start_mcp_server(
      folder_.path(),
      everything_stdio(json::Object{{"env", json::Object{{"EXTRA_SETTING", "on"}}}}),
      seconds_from_now(20));
  ::unsetenv("VESK_MCP_LEAK_CHECK");
  for (const std::string& name : passed) ::unsetenv(name.c_str());
  const json::Value result = session.request(
      "tools/call", json::Object{{"name", "get-env"}, {"arguments", json::Object{}}},
      seconds_from_now(10));
  const json::Value env =
      json::parse(result.get("content")->as_array()[0].get("text")->as_string());
  std::set<std::string> names;
  for (const auto& [name, value] : env.as_object()) names.insert(name);
  const std::set<std::string> allowed{"PATH",   "HOME",         "USERPROFILE", "SystemRoot",
                                      "WINDIR", "TMPDIR",       "TEMP",        "TMP",
                                      "LANG",   "EXTRA_SETTING"};
  for (const std::string& name : names) EXPECT_TRUE(allowed.contains(name)) << name;
  EXPECT_TRUE(names.contains("PATH"));
  for (const std::string& name : passed) {
    ASSERT_NE(env.get(name), nullptr) << name;
    EXPECT_EQ(env.get(name)->as_string(), "/t/" + name);
  }
  EXPECT_EQ(env.get("EXTRA_SETTING")->as_string(), "on");
}

TEST_F(McpStdio, AStopEndsALongOperationAtTheNextSlice) {
  McpSession session = start_mcp_server(folder_.path(), everything_stdio(), seconds_from_now(20));
  std::atomic<bool> stop{false};
  // The stop comes while the 30-second operation runs; only the stop can end it with this text.
  std::atomic<bool> calling{false};
  std::thread stopper([&] {
    vesk::testing::eventually([&] { return calling.load(); });
    stop = true;
  });
  calling = true;
  const std::string failure = failure_of([&] {
    session.request("tools/call",
                    json::Object{{"name", "trigger-long-running-operation"},
                                 {"arguments", json::Object{{"duration", 30}, {"steps", 30}}}},
                    seconds_from_now(60, &stop));
  });
  stopper.join();
  EXPECT_EQ(failure, "The bot turn was stopped.");
}

TEST_F(McpStdio, EndingASessionEndsTheServersWholeProcessGroup) {
  std::optional<McpSession> session =
      start_mcp_server(folder_.path(), fake_stdio("grandchild"), seconds_from_now(20));
  const json::Value listed = session->request("tools/list", json::Object{}, seconds_from_now(10));
  const std::string name = listed.get("tools")->as_array()[0].get("name")->as_string();
  const pid_t sleeper = std::stoi(name.substr(4));
  ASSERT_FALSE(vesk::testing::process_ended(sleeper));
  session.reset();
  EXPECT_TRUE(vesk::testing::wait_process_ended(sleeper));
}

// The request after a server exited reaches the writer's queue, as nothing has failed yet; the
// reader has met the end of the output, and that is what the request is told.
TEST_F(McpStdio, ARequestToAServerThatExitedFindsItsOutputClosed) {
  McpSession session = start_mcp_server(folder_.path(), fake_stdio("exits"), seconds_from_now(20));
  const json::Value listed = session.request("tools/list", json::Object{}, seconds_from_now(10));
  const std::string name = listed.get("tools")->as_array()[0].get("name")->as_string();
  ASSERT_TRUE(vesk::testing::wait_process_ended(std::stoi(name.substr(4))));
  EXPECT_EQ(
      failure_of([&] { session.request("tools/list", json::Object{}, seconds_from_now(10)); }),
      "The MCP command closed its connection.");
}

TEST_F(McpStdio, TheFilesystemServerListsItsTools) {
  const json::Value entry =
      test::node_entry({test::mcp_servers_dir() +
                            "/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js",
                        folder_.path().string()});
  McpSession session = start_mcp_server(folder_.path(), entry, seconds_from_now(20));
  const json::Value listed = session.request("tools/list", json::Object{}, seconds_from_now(10));
  std::set<std::string> names;
  for (const json::Value& tool : listed.get("tools")->as_array())
    names.insert(tool.get("name")->as_string());
  EXPECT_TRUE(names.contains("list_directory"));
}

TEST_F(McpStdio, ProtocolVersions) {
  struct Case {
    std::string version;  // JSON text
    bool accepted;
  };
  for (const Case& c : {Case{R"("2024-11-05")", true}, Case{R"("2025-03-26")", true},
                        Case{R"("2026-01-01")", false}, Case{"20241105", false}}) {
    const std::string failure = failure_of([&] {
      start_mcp_server(folder_.path(), fake_stdio("version", c.version), seconds_from_now(20));
    });
    EXPECT_EQ(failure,
              c.accepted ? "" : "The MCP server did not return a supported protocol response.")
        << c.version;
  }
}

TEST_F(McpStdio, FaultsOfTheServerAndTheEntry) {
  struct Case {
    std::string what;
    json::Value entry;
    std::string failure;
  };
  const Case cases[] = {
      {"log line on stdout", fake_stdio("log-line"),
       "The MCP server did not return a supported protocol response."},
      {"ids as strings", fake_stdio("string-ids"),
       "The MCP server exceeded a local protocol limit."},
      {"missing program", json::Object{{"command", "vesk-no-such-mcp-server"}},
       "The MCP command was not found on this computer."},
      {"command not text", json::Object{{"command", 5}},
       "The MCP server did not return a supported protocol response."},
      {"no command", json::Object{{"args", json::Array{}}},
       "Choose an MCP command or a Streamable HTTP address."},
      {"unknown type", json::Object{{"type", "ws"}, {"url", "https://x"}},
       "Choose an MCP command or a Streamable HTTP address."},
      {"env not text", json::Object{{"command", "node"}, {"env", json::Object{{"A", 1}}}},
       "The MCP server did not return a supported protocol response."},
  };
  for (const Case& c : cases) {
    const std::string failure = failure_of([&] {
      McpSession session = start_mcp_server(folder_.path(), c.entry, seconds_from_now(20));
      session.request("tools/list", json::Object{}, seconds_from_now(20));
    });
    EXPECT_EQ(failure, c.failure) << c.what;
  }
}

// A working folder that is gone or is no folder fails the start like any other start failure: the
// command is there all the same.
TEST_F(McpStdio, AWorkingFolderThatCannotBeEnteredIsNotAMissingCommand) {
  const std::filesystem::path file = folder_.path() / "file";
  std::ofstream(file) << "x";
  for (const auto& folder : {folder_.path() / "gone", file}) {
    const std::string failure = failure_of([&] {
      McpSession session = start_mcp_server(folder, fake_stdio("exits"), seconds_from_now(20));
    });
    EXPECT_EQ(failure, "Could not start the MCP command.") << folder;
  }
}

TEST_F(McpStdio, ServerRequestsAreAnsweredWhileARequestWaits) {
  McpSession session = start_mcp_server(folder_.path(), fake_stdio("asks"), seconds_from_now(20));
  session.request("tools/list", json::Object{}, seconds_from_now(10));  // id 2
  const json::Value result =
      session.request("tools/call", json::Object{{"name", "say"}, {"arguments", json::Object{}}},
                      seconds_from_now(10));
  EXPECT_EQ(
      result.get("content")->as_array()[0].get("text")->as_string(),
      R"([{"jsonrpc":"2.0","id":"p1","result":{}},)"
      R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not supported"}}])");
  EXPECT_TRUE(is_mcp_response_to(json::parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"), 3));
  EXPECT_FALSE(is_mcp_response_to(json::parse(R"({"jsonrpc":"2.0","id":"3","result":{}})"), 3));
  EXPECT_FALSE(is_mcp_response_to(json::parse(R"({"jsonrpc":"2.0","id":3})"), 3));
  EXPECT_FALSE(is_mcp_response_to(json::parse(R"({"jsonrpc":"1.0","id":3,"error":{}})"), 3));
}

TEST_F(McpStdio, AServersLineStaysBelowOneMebibyteWithItsLineFeed) {
  for (const size_t bytes : {kMcpMessageLimit - 1, kMcpMessageLimit}) {
    const std::string failure = failure_of([&] {
      McpSession session = start_mcp_server(
          folder_.path(), fake_stdio("line-bytes", std::to_string(bytes)), seconds_from_now(20));
      session.request("tools/list", json::Object{}, seconds_from_now(20));
    });
    EXPECT_EQ(failure, bytes < kMcpMessageLimit ? "" : "The MCP command closed its connection.")
        << bytes;
  }
}

TEST_F(McpStdio, AnOutgoingMessageOfOneMebibyteIsRefused) {
  McpSession session = start_mcp_server(folder_.path(), everything_stdio(), seconds_from_now(20));
  const std::string message(kMcpMessageLimit, 'x');
  EXPECT_EQ(failure_of([&] {
              session.request(
                  "tools/call",
                  json::Object{{"name", "echo"}, {"arguments", json::Object{{"message", message}}}},
                  seconds_from_now(10));
            }),
            "The MCP server exceeded a local protocol limit.");
}

}  // namespace
}  // namespace vesk::desktop::bots
