// MCP server entries: the save-time checks and their texts, kind and target, secrets and their
// redaction, the server fingerprint and the exported tool names.
#include "desktop/bots/mcp/entry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"
#include "desktop/bots/mcp/tools.hpp"

namespace vesk::desktop::bots {
namespace {

json::Value parsed(std::string_view text) {
  return json::parse(text);
}

TEST(McpEntry, ValidationGivesTheFirstReason) {
  struct Case {
    std::string name;
    std::string entry;
    std::string refusal;  // empty: accepted
  };
  const std::string cmd = R"({"command":"npx"})";
  const Case cases[] = {
      {"a", cmd, ""},
      {"my-server-2", cmd, ""},
      {std::string(40, 'x'), cmd, ""},
      {std::string(41, 'x'), cmd, "the name needs lowercase letters, digits and dashes"},
      {"", cmd, "the name needs lowercase letters, digits and dashes"},
      {"Upper", cmd, "the name needs lowercase letters, digits and dashes"},
      {"under_score", cmd, "the name needs lowercase letters, digits and dashes"},
      {"do.t", cmd, "the name needs lowercase letters, digits and dashes"},
      {"caf\xc3\xa9", cmd, "the name needs lowercase letters, digits and dashes"},
      {"vesk-actions", cmd, "that name is Vesk's own server"},
      {"vesk-bot", "[]", "that name is Vesk's own server"},
      {"s", "[]", "it must be an object"},
      {"s", R"({"type":"ws","url":"https://x"})", "its type is stdio, http or sse"},
      {"s", R"({"type":7,"command":"x"})", ""},
      {"s", R"({"url":"https://x/mcp"})", ""},
      {"s", R"({"type":"http"})", "it needs a command, or a url for http or sse"},
      {"s", R"({"type":"http","url":"ftp://x"})", "its url must start with http:// or https://"},
      {"s", R"({"url":"http://127.0.0.1:9\u0000.example.test/mcp"})",
       "its url cannot contain control characters"},
      {"s", R"({"type":"sse","url":"https://x/\u001b[0m"})",
       "its url cannot contain control characters"},
      {"s", "{\"url\":\"https://x.test/\u202emcp\"}",
       "its url cannot contain bidirectional controls"},
      {"s", "{\"url\":\"https://x.test/a\u2028b\"}",
       "its url cannot contain line or paragraph separators"},
      {"s", "{\"url\":\"https://x.test/a\u2029b\u2066\"}",
       "its url cannot contain line or paragraph separators"},
      {"s", "{\"url\":\"https://x.test/a\u0085b\"}", "its url cannot contain control characters"},
      {"s", "{\"url\":\"https://x.test/a\u2067b\"}",
       "its url cannot contain bidirectional controls"},
      {"s", "{\"url\":\"https://x.test/a\u200eb\"}",
       "its url cannot contain bidirectional controls"},
      {"s", R"({"url":"https://x.test/café"})", ""},
      {"s", R"({"type":"stdio","command":"   "})", "its command is empty"},
      {"s", "{\"command\":\"\u3000\u00a0\u2003\"}", "its command is empty"},
      {"s", R"({"command":"x","args":["a",1]})", "args must hold text only"},
      {"s", R"({"command":"x","args":{"a":"b"}})", ""},
      {"s", R"({"command":"x","env":"A=1"})", "env must hold text only"},
      {"s", R"({"url":"http://x","headers":{"a":null}})", "headers must hold text only"},
  };
  for (const Case& c : cases) {
    const auto refusal = validate_mcp_entry(c.name, parsed(c.entry));
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, std::nullopt) << c.name << " " << c.entry;
    } else {
      EXPECT_EQ(refusal, c.name + ": " + c.refusal) << c.entry;
    }
  }
}

// A name the rule refuses is quoted as every refusal shows a value: what it holds can neither end
// the text early nor clear the screen or start a forged line of the log.
TEST(McpEntry, ARefusedNameIsQuotedWithItsHiddenCharactersEscaped) {
  const std::string rule = ": the name needs lowercase letters, digits and dashes";
  const std::string cmd = R"({"command":"npx"})";
  EXPECT_EQ(validate_mcp_entry(std::string("a\0b", 3), parsed(cmd)), "\"a\\0b\"" + rule);
  EXPECT_EQ(validate_mcp_entry("x\x1b[2J", parsed(cmd)), "\"x\\u{1b}[2J\"" + rule);
  EXPECT_EQ(validate_mcp_entry("s\n2026-01-01 ERROR forged", parsed(cmd)),
            "\"s\\n2026-01-01 ERROR forged\"" + rule);
  EXPECT_EQ(validate_mcp_entry("Upper", parsed(cmd)), "Upper" + rule);
}

TEST(McpEntry, KindAndTarget) {
  EXPECT_EQ(mcp_server_type_of(parsed(R"({"url":"https://a/mcp","command":"x"})")),
            (std::pair{McpKind::Url, std::string("https://a/mcp")}));
  EXPECT_EQ(mcp_server_type_of(parsed(R"({"type":"stdio","url":"https://a","command":"x"})")),
            (std::pair{McpKind::Command, std::string("x")}));
  EXPECT_EQ(mcp_server_type_of(parsed(R"({"type":"sse","url":3})")), std::nullopt);
}

TEST(McpEntry, SecretsAndTheirRedaction) {
  const std::string token(40, 't');
  const json::Value entry =
      parsed(R"({"headers":{"Authorization":"Bearer )" + token +
             R"(","X-Short":"12345"},"env":{"API_KEY":")" + std::string(32, 'k') +
             R"(","PATH":"/usr/local/secret/bin","MY_TOKEN":"abc"}})");
  const McpSecrets secrets = redact_mcp_secrets(entry);
  EXPECT_EQ(secrets, (McpSecrets{"Bearer " + token, std::string(32, 'k'), token}));

  EXPECT_EQ(redact_mcp_text("a " + token + " b " + token, secrets), "a [redacted] b [redacted]");
  EXPECT_EQ(redact_mcp_text("Bearer " + token, secrets), "[redacted]");
  EXPECT_EQ(redact_mcp_text("nothing", {}), "nothing");
  // The token after the first space loses Unicode white space around it, not only ASCII blanks.
  EXPECT_EQ(redact_mcp_secrets(parsed("{\"headers\":{\"A\":\"Token \u3000" + token + "\u00a0\"}}")),
            (McpSecrets{"Token \u3000" + token + "\u00a0", token}));

  json::Value result = parsed(R"({"content":[{"type":"text","text":"key )" + std::string(32, 'k') +
                              R"("}],")" + token + R"(":1,"n":5})");
  redact_mcp_json(result, secrets);
  EXPECT_EQ(json::to_string(result),
            R"({"content":[{"type":"text","text":"key [redacted]"}],"n":5})");
}

TEST(McpEntry, FingerprintIgnoresMemberOrderOnly) {
  const std::string golden = "d92b771daf8f6986556a69d0c57782f96f0f226a64c3c943da19714b46d0dbf2";
  EXPECT_EQ(mcp_server_fingerprint(
                "tracker", parsed(R"({"command":"npx","env":{"B":"2","A":"1"},"args":["-y"]})")),
            golden);
  EXPECT_EQ(mcp_server_fingerprint(
                "tracker", parsed(R"({"env":{"A":"1","B":"2"},"args":["-y"],"command":"npx"})")),
            golden);
  EXPECT_NE(mcp_server_fingerprint(
                "tracker", parsed(R"({"command":"npx","env":{"A":"1","B":"3"},"args":["-y"]})")),
            golden);
  EXPECT_NE(mcp_server_fingerprint(
                "other", parsed(R"({"command":"npx","env":{"A":"1","B":"2"},"args":["-y"]})")),
            golden);
}

TEST(McpEntry, ExportedNames) {
  EXPECT_EQ(mcp_exported_name("tracker", "get_issue"), "bot_mcp_getissue_e93984c49dbb83788d21");
  const std::string dashed = mcp_exported_name("s", "get-item");
  const std::string underscored = mcp_exported_name("s", "get_item");
  EXPECT_TRUE(dashed.starts_with("bot_mcp_getitem_"));
  EXPECT_TRUE(underscored.starts_with("bot_mcp_getitem_"));
  EXPECT_NE(dashed, underscored);
  const std::string longest = mcp_exported_name("s", std::string(128, 'a'));
  EXPECT_EQ(longest.size(), 49u);
  EXPECT_EQ(mcp_exported_name("s", "..."),
            "bot_mcp__" + sha256_hex_of(std::string("s\0...", 5)).substr(0, 20));
}

}  // namespace
}  // namespace vesk::desktop::bots
