// A bot's MCP server list changed through the commands, over a real bot folder.
#include "desktop/bots/mcp/server_list.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/bots/mcp/server_commands.hpp"
#include "desktop/bots/mcp/servers.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;

ipc::CommandTable server_table() {
  ipc::CommandTable table;
  register_mcp_server_commands(table);
  return table;
}

std::string quoted(const std::string& text) {
  return json::to_string(json::Value(text));
}

class McpServerList : public ::testing::Test {
 protected:
  McpServerList() {
    vesk::testing::write_file(root() / "ana" / "bot.json", "{}");
    harness.manage(std::make_shared<BotsRoot>(root()));
  }
  std::filesystem::path root() const { return dir / "bots"; }
  std::filesystem::path file() const { return root() / "ana" / "mcp.json"; }
  std::string call(const std::string& command, const std::string& args,
                   const std::string& window = "main") {
    ipc::CallContext context;
    context.window = window;
    const ipc::Reply reply = harness.call(command, args, context);
    return (reply.ok ? "" : "error ") + json::to_string(reply.value);
  }
  std::string review(const std::string& config) {
    return call("bots_mcp_review", R"({"id":"ana","config":)" + quoted(config) + "}");
  }
  std::string save(const std::string& config, const std::string& digest) {
    return call("bots_mcp_add_reviewed",
                R"({"id":"ana","config":)" + quoted(config) + R"(,"digest":")" + digest + R"("})");
  }
  std::string digest_of(const std::string& answer) {
    return json::parse(answer).get("digest")->as_string();
  }

  vesk::testing::TempDir dir;
  CommandHarness harness{server_table()};
};

TEST_F(McpServerList, AReviewedConfigIsSavedWithoutSecretsShown) {
  EXPECT_EQ(call("bots_mcp_servers", R"({"id":"ana"})"), "[]");
  const std::string config =
      R"({"mcpServers":{"web":{"url":"https://u:p@x.test/mcp?k=1","headers":{"Authorization":"Bearer s"}},"fs":{"command":"npx","env":{"T":"s"}}}})";
  const std::string reviewed = review(config);
  EXPECT_EQ(
      reviewed.substr(0, reviewed.find(R"(,"digest")")),
      R"({"servers":[{"name":"fs","kind":"command","target":"npx"},{"name":"web","kind":"url","target":"https://x.test"}],"replacing":[])");
  EXPECT_EQ(
      save(config, digest_of(reviewed)),
      R"([{"name":"fs","kind":"command","target":"npx"},{"name":"web","kind":"url","target":"https://x.test"}])");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = vesk::testing::read_file(file());
  EXPECT_TRUE(text.starts_with("{\n  \"mcpServers\": {\n    \"web\"")) << text;
  EXPECT_FALSE(text.ends_with("\n"));

  // The same server with its members in another order replaces nothing and adds as no change.
  EXPECT_NE(review(R"({"mcpServers":{"fs":{"env":{"T":"s"},"command":"npx"}}})")
                .find(R"("replacing":[])"),
            std::string::npos);
  add_bot_mcp_server(open_bot_folder(root(), "ana"), "fs",
                     json::parse(R"({"env":{"T":"s"},"command":"npx"})"));

  // A replacing review goes stale when the replaced server changes before the save.
  const std::string replace = R"({"mcpServers":{"fs":{"command":"uvx"}}})";
  const std::string second = review(replace);
  EXPECT_NE(second.find(R"("replacing":["fs"])"), std::string::npos) << second;
  add_bot_mcp_server(open_bot_folder(root(), "ana"), "extra", json::parse(R"({"command":"a"})"));
  EXPECT_EQ(save(replace, digest_of(second)).substr(0, 1), "[");  // another server is no change
  EXPECT_EQ(
      save(replace, digest_of(second)),
      R"(error {"kind":"invalidBot","message":"the MCP servers are not valid: this config changed after review; review it again before saving"})");

  // Removal moves the last server into the freed place.
  EXPECT_EQ(
      call("bots_mcp_remove", R"({"id":"ana","name":"web"})"),
      R"([{"name":"extra","kind":"command","target":"a"},{"name":"fs","kind":"command","target":"uvx"}])");
  const json::Value left = json::parse(vesk::testing::read_file(file()));
  EXPECT_EQ(left.get("mcpServers")->as_object().begin()->first, "extra");
  EXPECT_EQ(call("bots_mcp_remove", R"({"id":"ana","name":"web"})"),
            R"(error {"kind":"invalidBot","message":"the bot has no MCP server with that name"})");
}

// A config within 16 KB whose entry nests an array 120 deep is written indented far past a
// megabyte; the list still reads back whole for listing, reviewing and removing.
TEST_F(McpServerList, ASavedListReadsBackWhateverItsWrittenSize) {
  std::string config = R"({"mcpServers":{"deep":{"command":"x","nested":)" + std::string(120, '[');
  const std::string tail = std::string(120, ']') + "}}}";
  for (size_t first = 1; config.size() + 2 + tail.size() <= kMaxMcpConfigBytes; first = 0) {
    config += first ? "0" : ",0";
  }
  config += tail;
  ASSERT_LE(config.size(), kMaxMcpConfigBytes);
  const std::string listed = R"([{"name":"deep","kind":"command","target":"x"}])";
  EXPECT_EQ(save(config, digest_of(review(config))), listed);
  EXPECT_GT(vesk::testing::read_file(file()).size(), size_t{1} << 20);
  EXPECT_EQ(call("bots_mcp_servers", R"({"id":"ana"})"), listed);
  const std::string again = review(config);
  EXPECT_NE(again.find(R"("replacing":[])"), std::string::npos) << again.substr(0, 200);
  EXPECT_EQ(read_bot_mcp_servers(open_bot_folder(root(), "ana")).size(), 1u);
  EXPECT_EQ(call("bots_mcp_remove", R"({"id":"ana","name":"deep"})"), "[]");
}

TEST_F(McpServerList, RefusedConfigs) {
  std::string big = R"({"mcpServers":{"a":{"command":"x","args":[")";
  const std::string tail = R"("]}}})";
  const std::string exact =
      big + std::string(kMaxMcpConfigBytes - big.size() - tail.size(), 'y') + tail;
  EXPECT_EQ(review(exact).substr(0, 1), "{");
  const std::string prefix =
      R"(error {"kind":"invalidBot","message":"the MCP servers are not valid: )";
  const std::pair<std::string, std::string> cases[] = {
      {exact + " ", "the config is longer than 16 KB"},
      {"{", "it is not valid JSON"},
      {R"({"servers":{}})", R"(it needs an \"mcpServers\" object)"},
      {R"({"mcpServers":{}})", "it has no server in it"},
      {R"({"mcpServers":{"vesk-actions":{"command":"x"}}})",
       "vesk-actions: that name is Vesk's own server"},
      // A refused name is quoted with its hidden characters escaped; an address refuses them.
      {R"({"mcpServers":{"a\u0000b":{"command":"x"}}})",
       R"(\"a\\0b\": the name needs lowercase letters, digits and dashes)"},
      {R"({"mcpServers":{"x\u001b[2J":{"command":"x"}}})",
       R"(\"x\\u{1b}[2J\": the name needs lowercase letters, digits and dashes)"},
      {R"({"mcpServers":{"s\n2026-01-01 ERROR forged":{"command":"x"}}})",
       R"(\"s\\n2026-01-01 ERROR forged\": the name needs lowercase letters, digits and dashes)"},
      {R"({"mcpServers":{"s":{"url":"https://x.test/\u202emcp"}}})",
       "s: its url cannot contain bidirectional controls"},
      {R"({"mcpServers":{"s":{"url":"https://x.test/a\u2028b"}}})",
       "s: its url cannot contain line or paragraph separators"},
  };
  for (const auto& [config, text] : cases)
    EXPECT_EQ(review(config), prefix + text + "\"}") << config;

  std::string seventeen = R"({"mcpServers":{)";
  for (int i = 0; i < 17; ++i)
    seventeen += (i ? "," : "") + ("\"s" + std::to_string(i)) + R"(":{"command":"x"})";
  EXPECT_EQ(review(seventeen + "}}"), prefix + "a bot can have up to 16 servers\"}");
  EXPECT_EQ(
      call("bots_mcp_servers", R"({"id":"ana"})", "preview"),
      R"(error {"kind":"changeRefused","message":"Open the bot in Vesk to manage its MCP servers."})");
}

}  // namespace
}  // namespace vesk::desktop::bots
