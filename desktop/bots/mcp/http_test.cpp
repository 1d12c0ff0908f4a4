// The HTTP transports: server-everything over Streamable HTTP and over the legacy event stream,
// the address and header rules, and a TLS fake (trusted through VESK_TEST_CA_FILE) for answers
// the real server never gives.
#include "desktop/bots/mcp/http.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "core/http/url_parts.hpp"
#include "desktop/bots/mcp/mcp_testing.hpp"
#include "desktop/bots/mcp/tools.hpp"
#include "testing/eventually.hpp"
#include "testing/fake_https_server.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using test::seconds_from_now;
using vesk::testing::CannedResponse;
using vesk::testing::FakeHttpsServer;
using vesk::testing::RecordedRequest;

const vesk::testing::TestCertificates& certificates() {
  static vesk::testing::TempDir dir;
  static vesk::testing::TestCertificates certs = vesk::testing::make_test_certificates(dir.path());
  return certs;
}

// The client reads the extra CA file once, so it is named before any test runs.
class TrustTheTestAuthority : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("VESK_TEST_CA_FILE", certificates().ca_file.c_str(), 1); }
};
const auto* const kTrust = ::testing::AddGlobalTestEnvironment(new TrustTheTestAuthority);

std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const McpError& error) {
    return error.what();
  }
  return "";
}

json::Value http_entry(const std::string& type, const std::string& url, json::Object headers = {}) {
  json::Object entry{{"type", type}, {"url", url}};
  if (!headers.empty()) entry.append_new("headers", std::move(headers));
  return entry;
}

void expect_everything_works(const json::Value& entry) {
  vesk::testing::TempDir folder;
  std::atomic<bool> stop{false};
  BotMcpTools tools = open_bot_mcp_tools(folder.path(), {{"every", entry}}, stop);
  ASSERT_EQ(tools.sessions.size(), 1u);
  const McpToolText said = call_mcp_tool(tools, mcp_exported_name("every", "echo"),
                                         json::Object{{"message", "over http"}}, stop);
  EXPECT_EQ(said.text, "Echo: over http");
  const McpToolText structured =
      call_mcp_tool(tools, mcp_exported_name("every", "get-structured-content"),
                    json::Object{{"location", "New York"}}, stop);
  EXPECT_TRUE(structured.ok) << structured.text;
  // The stop comes while the 30-second operation runs; only the stop can end it with this text.
  std::atomic<bool> calling{false};
  std::thread stopper([&] {
    vesk::testing::eventually([&] { return calling.load(); });
    stop = true;
  });
  calling = true;
  const McpToolText long_one =
      call_mcp_tool(tools, mcp_exported_name("every", "trigger-long-running-operation"),
                    json::Object{{"duration", 30}, {"steps", 30}}, stop);
  stopper.join();
  EXPECT_EQ(long_one.text, "The bot turn was stopped.");
}

TEST(McpHttp, RealServerOverStreamableHttp) {
  test::EverythingOverHttp server("streamableHttp");
  expect_everything_works(http_entry("http", server.origin() + "/mcp"));
}

// A catalog read given a stop ends when the stop comes during its tool call, as during its opening.
TEST(McpHttp, AStopEndsACatalogReadDuringItsCall) {
  test::EverythingOverHttp server("streamableHttp");
  const std::string address = server.origin() + "/mcp";
  vesk::testing::TempDir folder;
  std::atomic<bool> stop{false};
  // Opening and listing on this computer take well under the 3 seconds; the operation's 20 seconds
  // fit the call's 25, so only the stop can fail the read.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
  });
  const McpToolText read = connect_catalog_mcp(
      folder.path(), address, {address, "https://127.0.0.1:2/mcp"}, "token-1234",
      "trigger-long-running-operation", json::Object{{"duration", 20}, {"steps", 20}}, &stop);
  stopper.join();
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.text, "The connector could not read this data. Check the account connection.");
}

TEST(McpHttp, RealServerOverTheLegacyStreamAndItsEightSlots) {
  test::EverythingOverHttp server("sse");
  const json::Value entry = http_entry("sse", server.origin() + "/sse");
  expect_everything_works(entry);

  vesk::testing::TempDir folder;
  std::deque<McpSession> open;
  for (int i = 0; i < 8; ++i)
    open.push_back(start_mcp_server(folder.path(), entry, seconds_from_now(20)));
  EXPECT_EQ(failure_of([&] { start_mcp_server(folder.path(), entry, seconds_from_now(20)); }),
            "Too many legacy MCP streams are already open.");
  open.pop_front();  // its stream thread ends and gives its slot back
  open.push_back(start_mcp_server(folder.path(), entry, seconds_from_now(20)));
}

TEST(McpHttp, AddressAndHeaderRules) {
  struct Case {
    json::Value entry;
    std::string failure;
  };
  const Case cases[] = {
      {http_entry("http", "https://example.test/mcp", {{"Authorization", "Bearer abcdefgh"}}), ""},
      {http_entry("http", "http://127.0.0.1:9/mcp", {{"Authorization", "Bearer abcdefgh"}}), ""},
      {http_entry("http", "http://example.test/mcp"), ""},
      {http_entry("http", "http://2130706433:9/mcp", {{"Authorization", "Bearer abcdefgh"}}), ""},
      {http_entry("http", "HTTP://LOCALHOST:9/mcp", {{"Authorization", "Bearer abcdefgh"}}), ""},
      {http_entry("http", "http://example.test/mcp", {{"X-Key", "v"}}),
       "Use HTTPS for an MCP connection that sends credentials."},
      {http_entry("http", "https://example.test/mcp", {{"Content-Type", "text/plain"}}),
       "The MCP configuration overrides a protocol header."},
      {http_entry("http", "https://example.test/mcp", {{"MCP-Session-Id", "x"}}),
       "The MCP configuration overrides a protocol header."},
      {http_entry("http", "https://example.test/mcp", {{"X", 1}}),
       "The MCP server did not return a supported protocol response."},
      {http_entry("http", "https://user:pw@example.test/mcp"),
       "Use an HTTP(S) MCP URL without embedded credentials or a fragment."},
      {http_entry("http", "https://example.test/mcp#part"),
       "Use an HTTP(S) MCP URL without embedded credentials or a fragment."},
      {http_entry("http", "ftp://example.test/mcp"),
       "Use an HTTP(S) MCP URL without embedded credentials or a fragment."},
      {http_entry("http", "not a url"), "The MCP address is not a valid URL."},
      {json::Object{{"type", "http"}},
       "The MCP server did not return a supported protocol response."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of([&] { build_mcp_http_transport(c.entry); }), c.failure)
        << json::to_string(c.entry);
  }
  // Requests go to the address as parsed: the host judged is the host reached.
  const std::pair<std::string, std::string> reached[] = {
      {"http://127.0.0.1\\@example.test/mcp", "http://127.0.0.1/@example.test/mcp"},
      {" HTTPS://Example.TEST:443/a b", "https://example.test/a%20b"},
  };
  for (const auto& [written, address] : reached) {
    EXPECT_EQ(build_mcp_http_transport(
                  http_entry("http", written, {{"Authorization", "Bearer abcdefgh"}}))
                  .url,
              address);
  }
  for (std::string_view host : {"localhost", "LocalHost", "127.0.0.1", "127.9.8.7", "[::1]", "::1",
                                "[0::1]", "0:0:0:0:0:0:0:1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (std::string_view host : {"localhost.test", "128.0.0.1", "127.0.0", "10.0.0.1", "[::2]",
                                "::ffff:127.0.0.1", "example.test"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
  EXPECT_TRUE(same_mcp_origin("http://127.0.0.1:80/sse",
                              *core::http::resolve_url("http://127.0.0.1/sse", "/m?s=1")));
  EXPECT_FALSE(same_mcp_origin("http://127.0.0.1:80/sse", "https://127.0.0.1:80/m"));
  EXPECT_FALSE(same_mcp_origin("http://127.0.0.1:80/sse", "http://127.0.0.1:81/m"));
  EXPECT_FALSE(same_mcp_origin("http://127.0.0.1:80/sse", "http://localhost:80/m"));
}

// Answers initialize as told, then every other request with an empty tool list; records requests.
CannedResponse scripted(const RecordedRequest& request, const CannedResponse& to_initialize) {
  if (request.body.find(R"("initialize")") != std::string::npos) return to_initialize;
  if (request.body.find(R"("id")") == std::string::npos) return CannedResponse{202, {}, ""};
  return CannedResponse{200,
                        {{"Content-Type", "application/json"}},
                        R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})"};
}

TEST(McpHttp, AnswersOfAScriptedServer) {
  const std::string initialized =
      R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}})";
  struct Case {
    std::string what;
    CannedResponse to_initialize;
    std::string failure;
  };
  const Case cases[] = {
      {"json body",
       {200, {{"Content-Type", "application/json"}, {"Mcp-Session-Id", "s-1"}}, initialized},
       ""},
      {"event stream in mixed case, data over two lines",
       {200,
        {{"Content-Type", "Text/Event-Stream; charset=utf-8"}},
        ": comment\nevent: message\ndata: {\"jsonrpc\":\"2.0\",\ndata: "
        "\"id\":1,\"result\":{\"protocolVersion\":\"2025-06-18\"}}\n\n"},
       ""},
      {"old version over http",
       {200,
        {{"Content-Type", "application/json"}},
        R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05"}})"},
       "The MCP server did not return a supported protocol response."},
      {"session id too long",
       {200,
        {{"Content-Type", "application/json"}, {"Mcp-Session-Id", std::string(257, 's')}},
        initialized},
       "The MCP server did not return a supported protocol response."},
      {"session id with a space",
       {200, {{"Content-Type", "application/json"}, {"Mcp-Session-Id", "a b"}}, initialized},
       "The MCP server did not return a supported protocol response."},
      {"stream ends first",
       {200,
        {{"Content-Type", "text/event-stream"}},
        "data: {\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n\n"},
       "The MCP server did not return a supported protocol response."},
      {"redirect",
       {307, {{"Location", "/elsewhere"}}, ""},
       "The MCP endpoint did not accept the request; redirects are not followed."},
      {"not found",
       {404, {}, "no"},
       "Could not reach the MCP endpoint. Check its URL, network and TLS settings."},
      {"sign-in",
       {401, {}, ""},
       "The MCP server requires sign-in or rejected the configured credentials."},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server(certificates(),
                           [&](const RecordedRequest& r) { return scripted(r, c.to_initialize); });
    vesk::testing::TempDir folder;
    const std::string failure = failure_of([&] {
      McpSession session = start_mcp_server(
          folder.path(), http_entry("http", server.origin() + "/mcp"), seconds_from_now(20));
      session.request("tools/list", json::Object{}, seconds_from_now(20));
    });
    EXPECT_EQ(failure, c.failure) << c.what;
    if (c.what != "json body") continue;
    // Headers in order; the session id and version only after the handshake.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].has_header("mcp-session-id"));
    EXPECT_EQ(seen[1].header("mcp-session-id"), "s-1");
    EXPECT_EQ(seen[2].header("mcp-protocol-version"), "2025-06-18");
    EXPECT_EQ(seen[2].header("accept"), "application/json, text/event-stream");
  }
}

TEST(McpHttp, LegacyStreamsThatGoWrong) {
  struct Case {
    std::string what;
    CannedResponse stream;
    std::string failure;
  };
  const vesk::testing::HeaderList sse{{"Content-Type", "text/event-stream"}};
  std::string comments;
  for (int i = 0; i < 4093; ++i) comments += ": c\n";
  const Case cases[] = {
      {"message first",
       {200, sse, "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n"},
       "The MCP server did not return a supported protocol response."},
      {"endpoint elsewhere",
       {200, sse, "event: endpoint\ndata: https://localhost:1/messages\n\n"},
       "The legacy MCP server returned an endpoint outside its configured origin."},
      {"endpoint named between no-break spaces",
       {200, sse, "event:\u00a0endpoint\u00a0\ndata: https://localhost:1/messages\n\n"},
       "The legacy MCP server returned an endpoint outside its configured origin."},
      {"stream type with a tab before its parameter",
       {200,
        {{"Content-Type", "Text/Event-Stream;\tcharset=utf-8"}},
        "event: endpoint\ndata: https://localhost:1/messages\n\n"},
       "The legacy MCP server returned an endpoint outside its configured origin."},
      {"endpoint with a fragment",
       {200, sse, "event: endpoint\ndata: /messages#f\n\n"},
       "The legacy MCP server returned an endpoint outside its configured origin."},
      {"other events only",
       {200, sse, "event: note\ndata: hello\n\n"},
       "The legacy MCP event stream closed."},
      {"not a stream",
       {200, {{"Content-Type", "application/json"}}, "{}"},
       "The legacy MCP URL did not return a text/event-stream response."},
      {"sign-in",
       {403, {}, ""},
       "The MCP server requires sign-in or rejected the configured credentials."},
      {"not found", {404, sse, ""}, "Could not open the legacy MCP event stream."},
      {"server error", {500, {}, "no"}, "Could not open the legacy MCP event stream."},
      {"redirect",
       {302, {{"Location", "/elsewhere"}}, ""},
       "The legacy MCP URL did not return a text/event-stream response."},
      // The endpoint's event ends on the 4,096th line; the stream then stays open, silent.
      {"stream at its last line",
       {200,
        sse,
        comments + "event: endpoint\ndata: /messages\n\n",
        false,
        {{std::chrono::seconds(60), ": late\n"}}},
       "The legacy MCP event stream closed."},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server(certificates(), [&](const RecordedRequest& request) {
      return request.method == "POST" ? CannedResponse{202, {}, ""} : c.stream;
    });
    vesk::testing::TempDir folder;
    EXPECT_EQ(failure_of([&] {
                start_mcp_server(folder.path(), http_entry("sse", server.origin() + "/sse"),
                                 seconds_from_now(20));
              }),
              c.failure)
        << c.what;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
