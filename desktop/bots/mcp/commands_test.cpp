// `bots_mcp_probe` through the dispatcher, over a real bot folder and the real server-everything.
#include "desktop/bots/mcp/commands.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/bots/mcp/mcp_testing.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;

ipc::CommandTable mcp_table() {
  ipc::CommandTable table;
  register_mcp_commands(table);
  return table;
}

TEST(McpCommands, ProbeAnswersTheServersToolsOrWhy) {
  vesk::testing::TempDir home;
  const json::Value servers = json::Object{
      {"mcpServers", json::Object{{"every", test::everything_stdio()},
                                  {"gone", json::Object{{"command", "vesk-no-such-mcp"}}}}}};
  vesk::testing::write_file(home / "bots" / "b" / "bot.json", "{}");
  vesk::testing::write_file(home / "bots" / "b" / "mcp.json", json::to_string(servers));
  vesk::testing::write_file(home / "bots" / "c" / "bot.json", "{}");
  vesk::testing::write_file(home / "bots" / "c" / "mcp.json", "{not json");
  vesk::testing::write_file(home / "bots" / "d" / "bot.json", "{}");  // no mcp.json: no servers
  vesk::testing::write_file(home / "bots" / "e" / "bot.json", "{}");
  vesk::testing::write_file(home / "bots" / "e" / "mcp.json", R"({"mcpServers":[]})");
  CommandHarness harness(mcp_table());
  harness.manage(std::make_shared<BotsRoot>(bots_root_of(home.path())));

  const ipc::Reply connected = harness.call("bots_mcp_probe", R"({"id":"b","name":"every"})");
  ASSERT_TRUE(connected.ok) << json::to_string(connected.value);
  ASSERT_EQ(connected.value.get("status")->as_string(), "connected") << json::to_string(connected.value);
  ASSERT_NE(connected.value.get("tools"), nullptr);
  EXPECT_EQ(connected.value.get("tools")->as_array().front().as_string(), "echo");

  struct Case {
    std::string args;
    std::string window;
    bool ok;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"id":"b","name":"gone"})", "main", true,
       R"({"status":"failed","message":"The MCP command was not found on this computer."})"},
      {R"({"id":"b","name":"every"})", "preview", false,
       R"({"kind":"changeRefused","message":"Open the bot in Vesk to manage its MCP servers."})"},
      {R"({"id":"b","name":"other"})", "main", false,
       R"({"kind":"invalidBot","message":"the bot has no MCP server with that name"})"},
      {R"({"id":"nobody","name":"every"})", "main", false,
       R"({"kind":"invalidBot","message":"there is no bot with that id"})"},
      {R"({"id":"d","name":"every"})", "main", false,
       R"({"kind":"invalidBot","message":"the bot has no MCP server with that name"})"},
      {R"({"id":"e","name":"every"})", "main", false,
       R"({"kind":"invalidBot","message":"the bot has no MCP server with that name"})"},
      {R"({"id":"c","name":"every"})", "main", false,
       R"({"kind":"invalidBot","message":"the MCP servers are not valid: the bot's mcp.json is not valid JSON"})"},
  };
  for (const Case& c : cases) {
    ipc::CallContext context;
    context.window = c.window;
    const ipc::Reply reply = harness.call("bots_mcp_probe", c.args, context);
    EXPECT_EQ(reply.ok, c.ok) << c.args;
    EXPECT_EQ(json::to_string(reply.value), c.answer) << c.args;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
