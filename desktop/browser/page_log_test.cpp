#include "desktop/browser/page_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"

namespace vesk::desktop::browser {
namespace {
namespace json = core::json;

void event(PageLog& log, std::string_view method, std::string_view params) {
  record_cdp_event(log, method, json::parse(params));
}

void request(PageLog& log, const std::string& id, const std::string& url,
             const std::string& method = "GET") {
  event(log, "Network.requestWillBeSent",
        R"({"requestId":")" + id + R"(","request":{"method":")" + method + R"(","url":")" + url +
            R"("},"type":"Document"})");
}

void response(PageLog& log, const std::string& id, int status) {
  event(log, "Network.responseReceived",
        R"({"requestId":")" + id + R"(","response":{"status":)" + std::to_string(status) + "}}");
}

TEST(PageLog, ConsoleEntriesFromTheirEvents) {
  PageLog log;
  event(log, "Runtime.consoleAPICalled",
        R"({"type":"log","args":[{"type":"string","value":"hello"},{"type":"number","value":42},)"
        R"({"type":"object","className":"Object","description":"Object"},{"type":"undefined"},)"
        R"({"type":"object","subtype":"null","value":null}],)"
        R"("stackTrace":{"callFrames":[{"url":"http://127.0.0.1/app.js","lineNumber":9}]}})");
  event(
      log, "Runtime.exceptionThrown",
      R"({"exceptionDetails":{"text":"Uncaught","url":"http://127.0.0.1/x.js","lineNumber":0,)"
      R"("exception":{"description":"TypeError: x is undefined\n    at f (x.js:1)\n    at x.js:2"}}})");
  event(log, "Log.entryAdded",
        R"({"entry":{"source":"network","level":"error","text":"Failed to load resource",)"
        R"("url":"http://127.0.0.1/missing"}})");
  event(log, "Log.entryAdded", R"({"entry":{"level":"verbose","text":"chatter"}})");
  event(log, "Runtime.consoleAPICalled",
        R"({"type":"warning","args":[{"type":"string","value":"careful"}]})");
  event(log, "Runtime.consoleAPICalled", R"({"type":"table","args":[]})");  // ignored type
  event(log, "Runtime.consoleAPICalled", R"({"type":"log"})");              // no args
  event(log, "Log.entryAdded", R"({"entry":{"level":"info"}})");            // no text
  event(log, "Runtime.exceptionThrown", R"({"exceptionDetails":{"lineNumber":3}})");
  note_handled(log, "a download was refused");

  EXPECT_EQ(console_report(log, ConsoleLevel::Debug, 100),
            "Console since the page loaded (6 of 6 entries):\n"
            "[info] hello 42 Object undefined null (http://127.0.0.1/app.js:10)\n"
            "[error] Uncaught TypeError: x is undefined |     at f (x.js:1) |     at x.js:2 "
            "(http://127.0.0.1/x.js:1)\n"
            "[error] Failed to load resource (http://127.0.0.1/missing)\n"
            "[debug] chatter\n"
            "[warning] careful\n"
            "[warning] Vesk: a download was refused\n");
  EXPECT_EQ(console_report(log, ConsoleLevel::Warning, 2),
            "Console since the page loaded (2 of 6 entries):\n"
            "[warning] careful\n[warning] Vesk: a download was refused\n");
  EXPECT_EQ(take_notices(log), std::vector<std::string>{"a download was refused"});
  EXPECT_TRUE(take_notices(log).empty());

  PageLog warnings;
  event(warnings, "Runtime.consoleAPICalled",
        R"({"type":"warning","args":[{"type":"string","value":"w"}]})");
  EXPECT_EQ(
      console_report(warnings, ConsoleLevel::Error, 100),
      "The console has nothing at error or above since the page loaded (1 entries in all).\n");
}

TEST(PageLog, BoundsKeepTheNewest) {
  PageLog log;
  for (int i = 0; i <= 300; ++i) {
    event(log, "Runtime.consoleAPICalled",
          R"({"type":"log","args":[{"type":"string","value":"m)" + std::to_string(i) + R"("}]})");
  }
  const std::string report = console_report(log, ConsoleLevel::Debug, 1);
  EXPECT_EQ(report, "Console since the page loaded (1 of 300 entries):\n[info] m300\n");
  EXPECT_EQ(log.console.front().text, "m1");

  event(log, "Runtime.consoleAPICalled",
        R"({"type":"log","args":[{"type":"string","value":")" + std::string(600, 'x') + R"("}]})");
  EXPECT_EQ(log.console.back().text, std::string(500, 'x') + "\u2026");

  for (int i = 0; i <= 400; ++i)
    request(log, "r" + std::to_string(i), "http://127.0.0.1/" + std::to_string(i));
  EXPECT_EQ(log.request_order.size(), 400u);
  EXPECT_EQ(log.requests.size(), 400u);
  EXPECT_EQ(log.request_order.front(), "r1");
  EXPECT_FALSE(log.requests.contains("r0"));
  response(log, "r0", 500);  // a request the log no longer knows changes nothing
  EXPECT_EQ(network_report(log, false, 100),
            "No request has failed since the page loaded (400 requests in all).\n");
}

TEST(PageLog, RequestsAndTheirStates) {
  PageLog log;
  request(log, "a", "http://127.0.0.1/start", "POST");
  request(log, "b", "http://127.0.0.1/ok");
  request(log, "a", "http://127.0.0.1/moved");  // redirected: keeps its place
  request(log, "a", "http://127.0.0.1/final");
  request(log, "c", "http://127.0.0.1/missing");
  request(log, "d", "http://127.0.0.1/refused");
  request(log, "e", "http://127.0.0.1/canceled");
  request(log, "f", "http://127.0.0.1/pending");
  request(log, "g", "http://127.0.0.1/late-failure");
  response(log, "a", 200);
  response(log, "b", 399);
  response(log, "c", 404);
  event(log, "Network.loadingFailed",
        R"({"requestId":"d","errorText":"net::ERR_CONNECTION_REFUSED"})");
  event(log, "Network.loadingFailed",
        R"({"requestId":"e","canceled":true,"errorText":"net::ERR_ABORTED"})");
  response(log, "g", 200);
  event(log, "Network.loadingFailed", R"({"requestId":"g"})");
  event(log, "Network.responseReceived", R"({"requestId":"b","response":{"status":-1}})");

  EXPECT_EQ(network_report(log, true, 100),
            "7 of 7 requests since the page loaded:\n"
            "200 GET http://127.0.0.1/final (document)\n"
            "pending GET http://127.0.0.1/ok (document)\n"
            "404 GET http://127.0.0.1/missing (document)\n"
            "FAILED net::ERR_CONNECTION_REFUSED GET http://127.0.0.1/refused (document)\n"
            "0 GET http://127.0.0.1/canceled (document)\n"
            "pending GET http://127.0.0.1/pending (document)\n"
            "FAILED the request failed GET http://127.0.0.1/late-failure (document)\n");
  EXPECT_EQ(network_report(log, false, 2),
            "2 of 7 requests since the page loaded:\n"
            "FAILED net::ERR_CONNECTION_REFUSED GET http://127.0.0.1/refused (document)\n"
            "FAILED the request failed GET http://127.0.0.1/late-failure (document)\n");

  event(log, "Page.frameNavigated",
        R"({"frame":{"id":"child","parentId":"top","url":"about:blank"}})");
  EXPECT_EQ(log.request_order.size(), 7u);
  note_handled(log, "a dialog was dismissed");
  event(log, "Page.frameNavigated", R"({"frame":{"id":"top","url":"http://127.0.0.1/next"}})");
  EXPECT_EQ(network_report(log, true, 100),
            "No request has failed since the page loaded (0 requests in all).\n");
  EXPECT_TRUE(log.console.empty());
  EXPECT_EQ(take_notices(log), std::vector<std::string>{"a dialog was dismissed"});
}

TEST(PageLog, Filters) {
  const ConsoleLevel warning = ConsoleLevel::Warning;
  EXPECT_TRUE(console_entry_selected(warning, {"", std::nullopt, ConsoleLevel::Warning}));
  EXPECT_TRUE(console_entry_selected(warning, {"", std::nullopt, ConsoleLevel::Error}));
  EXPECT_FALSE(console_entry_selected(warning, {"", std::nullopt, ConsoleLevel::Info}));

  struct Case {
    std::optional<std::string> failure;
    std::optional<uint16_t> status;
    bool listed_when_failed_only;
  };
  const Case cases[] = {
      {std::nullopt, 400, true},    {std::nullopt, 399, false},          {"boom", 200, true},
      {"boom", std::nullopt, true}, {std::nullopt, std::nullopt, false}, {std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    const NetworkEntry entry{"GET", "u", "other", c.failure, c.status};
    const bool failed_only = false, all = true;
    EXPECT_EQ(network_request_selected(failed_only, entry), c.listed_when_failed_only)
        << c.failure.value_or("-") << " " << (c.status ? std::to_string(*c.status) : "-");
    EXPECT_TRUE(network_request_selected(all, entry));
  }

  RequestMap requests;
  EXPECT_EQ(find_logged_request(requests, "abc"), nullptr);
  requests.emplace("ABC", NetworkEntry{});
  EXPECT_NE(find_logged_request(requests, "ABC"), nullptr);
  EXPECT_EQ(find_logged_request(requests, "abc"), nullptr);
  EXPECT_EQ(find_logged_request(requests, "ABC "), nullptr);
}

}  // namespace
}  // namespace vesk::desktop::browser
