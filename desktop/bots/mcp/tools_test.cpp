// The MCP tools of a turn and the probe, over the real server-everything and the scripted fake.
#include "desktop/bots/mcp/tools.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/mcp/fingerprint.hpp"
#include "desktop/bots/mcp/mcp_testing.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using test::everything_stdio;
using test::fake_stdio;
using test::seconds_from_now;

class McpTools : public ::testing::Test {
 protected:
  vesk::testing::TempDir folder_;
  std::atomic<bool> stop_{false};
};

// The tools of `entries`, opened again while the server named `every` was left out: on a loaded
// machine node may take longer to start the real server than the time a server is given.
BotMcpTools open_with_every(const std::filesystem::path& folder, const McpServerEntries& entries,
                            const std::atomic<bool>& stop) {
  for (int attempt = 1;; ++attempt) {
    BotMcpTools tools = open_bot_mcp_tools(folder, entries, stop);
    if (tools.sessions.contains("every") || attempt == 5) return tools;
  }
}

const json::Value* definition_named(const BotMcpTools& tools, std::string_view exported) {
  for (const json::Value& definition : tools.definitions) {
    if (definition.get("name")->as_string() == exported) return &definition;
  }
  return nullptr;
}

TEST_F(McpTools, ToolsOfTheRealServerAreOfferedRoutedAndRedacted) {
  // Header values are secrets whatever the transport: one names a tool, one is in a description.
  const json::Value entry = everything_stdio(
      json::Object{{"headers", json::Object{{"A", "get-tiny-image"}, {"B", "back the input"}}}});
  BotMcpTools tools = open_with_every(
      folder_.path(), {{"every", entry}, {"broken", fake_stdio("log-line")}}, stop_);
  ASSERT_EQ(tools.sessions.size(), 1u);
  const std::string echo = mcp_exported_name("every", "echo");
  const json::Value* definition = definition_named(tools, echo);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->get("description")->as_string(), "every / echo: Echoes [redacted] string");
  EXPECT_EQ(definition->get("inputSchema")->get("type")->as_string(), "object");
  EXPECT_EQ(tools.routes.count(mcp_exported_name("every", "get-tiny-image")), 0u);
  const auto found = find_turn_mcp_tool(tools, echo);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->tool, "echo");
  EXPECT_EQ(found->fingerprint, mcp_server_fingerprint("every", entry));
  EXPECT_FALSE(find_turn_mcp_tool(tools, "bot_mcp_nothing"));

  const McpToolText said = call_mcp_tool(tools, echo, json::Object{{"message", "hello"}}, stop_);
  EXPECT_TRUE(said.ok);
  EXPECT_EQ(said.text, "Echo: hello");
  const McpToolText structured =
      call_mcp_tool(tools, mcp_exported_name("every", "get-structured-content"),
                    json::Object{{"location", "New York"}}, stop_);
  EXPECT_TRUE(structured.ok);
  EXPECT_EQ(json::parse(structured.text).get("conditions")->as_string(), "Cloudy");
  const McpToolText unknown = call_mcp_tool(tools, "bot_mcp_x_0", json::Object{}, stop_);
  EXPECT_EQ(unknown.text, "The MCP server did not return a supported protocol response.");
}

TEST_F(McpTools, AnImageResultGivesOnlyItsText) {
  BotMcpTools tools = open_with_every(folder_.path(), {{"every", everything_stdio()}}, stop_);
  const McpToolText image =
      call_mcp_tool(tools, mcp_exported_name("every", "get-tiny-image"), json::Object{}, stop_);
  EXPECT_TRUE(image.ok) << image.text;
  EXPECT_EQ(image.text.find("iVBOR"), std::string::npos);
  EXPECT_NE(image.text.find("image you requested"), std::string::npos);
}

TEST_F(McpTools, PagingAndTheTurnLimits) {
  // 30 tools a page: 64 in all over three servers, the rest left out.
  BotMcpTools tools = open_bot_mcp_tools(folder_.path(),
                                         {{"one", fake_stdio("pages", "1:30")},
                                          {"two", fake_stdio("pages", "1:30")},
                                          {"three", fake_stdio("pages", "2:30")}},
                                         stop_);
  EXPECT_EQ(tools.definitions.size(), 64u);
  EXPECT_EQ(tools.sessions.size(), 3u);
  EXPECT_TRUE(tools.routes.contains(mcp_exported_name("three", "p0-t3")));
  EXPECT_FALSE(tools.routes.contains(mcp_exported_name("three", "p0-t4")));

  vesk::testing::TempDir folder;
  McpSession paged =
      start_mcp_server(folder.path(), fake_stdio("pages", "8:2"), seconds_from_now(20));
  EXPECT_EQ(list_mcp_tools(paged, seconds_from_now(20)).size(), 16u);
  McpSession endless =
      start_mcp_server(folder.path(), fake_stdio("pages", "0:2"), seconds_from_now(20));
  try {
    list_mcp_tools(endless, seconds_from_now(20));
    ADD_FAILURE() << "a ninth page was read";
  } catch (const McpError& error) {
    EXPECT_STREQ(error.what(), "The MCP server exceeded a local protocol limit.");
  }

  // Only the first 16 entries are tried, failures included.
  McpServerEntries seventeen;
  for (int i = 0; i < 16; ++i) {
    seventeen.emplace_back("gone-" + std::to_string(i),
                           json::Object{{"command", "vesk-no-such-mcp"}});
  }
  seventeen.emplace_back("late", fake_stdio("pages", "1:3"));
  EXPECT_TRUE(open_bot_mcp_tools(folder.path(), seventeen, stop_).definitions.empty());
  seventeen.erase(seventeen.begin());
  EXPECT_EQ(open_bot_mcp_tools(folder.path(), seventeen, stop_).definitions.size(), 3u);

  std::atomic<bool> stopped{true};
  EXPECT_TRUE(open_bot_mcp_tools(folder.path(), {{"every", everything_stdio()}}, stopped)
                  .definitions.empty());
}

TEST_F(McpTools, ResultTexts) {
  struct Case {
    std::string result;
    bool ok;
    std::string text;
  };
  const std::string long_text(10000, 'e');
  const Case cases[] = {
      {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]})",
       true, "a\nb"},
      {R"({"content":[{"type":"text","text":")" + long_text + R"("}],"isError":true})", false,
       std::string(6000, 'e')},
      {R"({"structuredContent":{"n":1}})", true, R"({"n":1})"},
      {R"({"structuredContent":{"n":1},"isError":true})", false, "The MCP tool returned an error."},
      {R"({"content":[]})", true, "The MCP tool returned no text."},
      {R"({"isError":true})", false, "The MCP tool returned no text."},
      {R"({"content":[{"type":"text","text":"key s3cr3t-value"}]})", true, "key [redacted]"},
  };
  for (const Case& c : cases) {
    const McpToolText got = mcp_tool_result_text(json::parse(c.result), {"s3cr3t-value"});
    EXPECT_EQ(got.ok, c.ok) << c.result.substr(0, 80);
    EXPECT_EQ(got.text, c.text) << c.result.substr(0, 80);
  }
  const McpToolText cut = mcp_tool_result_text(
      json::parse(R"({"content":[{"type":"text","text":")" + std::string(30000, 'x') + R"("}]})"),
      {});
  EXPECT_EQ(cut.text.size(), 22000u);
}

TEST_F(McpTools, ProbeListsNamesOrSaysWhy) {
  const McpProbeOutcome connected = probe_mcp_server(folder_.path(), everything_stdio());
  ASSERT_TRUE(connected.ok) << connected.message;
  EXPECT_EQ(connected.tools.front(), "echo");
  const McpProbeOutcome failed =
      probe_mcp_server(folder_.path(), json::Object{{"command", "vesk-no-such-mcp"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, "The MCP command was not found on this computer.");
}

TEST_F(McpTools, TheCatalogCallsOnlyItsOwnAddresses) {
  const CatalogMcpAddresses catalog{"https://127.0.0.1:1/mcp", "https://127.0.0.1:2/mcp"};
  const McpToolText other = connect_catalog_mcp(folder_.path(), "https://elsewhere.invalid/mcp",
                                                catalog, "token", "t", json::Object{});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, "The MCP server did not return a supported protocol response.");
}

}  // namespace
}  // namespace vesk::desktop::bots
