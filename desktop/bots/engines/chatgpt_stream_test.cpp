#include "desktop/bots/engines/chatgpt_stream.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/engines/chatgpt_testing.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

// What one stream sends, as "D:<text>" and "C:<items>" entries, then "F:<failure>" if any.
std::string stream_of(CannedResponse answer) {
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) { return answer; });
  const ChatGptService service = test::service_of(server);
  ChatGptEventChannel channel(64);
  const std::optional<std::string> failure =
      stream_chatgpt_response(*service.client, service.api_base + "/responses", "tok", "{}",
                              std::chrono::seconds(20), channel);
  channel.close();
  std::string log;
  while (std::optional<ChatGptStreamEvent> next = channel.pop()) {
    const ChatGptStreamEvent& event = *next;
    if (event.kind == ChatGptStreamEvent::Kind::Delta) log += "D:" + event.text + " ";
    if (event.kind == ChatGptStreamEvent::Kind::Completed) {
      log += "C:" + core::json::to_string(core::json::Value(event.output)) + " ";
    }
  }
  if (failure) log += "F:" + *failure;
  return log;
}

const std::string kDone = test::completed({});
const std::string kEnded = "F:The ChatGPT response ended before it completed.";

TEST(ChatGptStream, SendsTheRequestWithTheBearerAndReadsEvents) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return test::event_stream(test::delta("Hi") + test::completed({test::message_item("Hi")}));
  });
  const ChatGptService service = test::service_of(server);
  ChatGptEventChannel channel(8);
  EXPECT_EQ(stream_chatgpt_response(*service.client, service.api_base + "/responses", "tok-1",
                                    R"({"model":"m"})", std::chrono::seconds(20), channel),
            std::nullopt);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/responses");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(seen[0].body, R"({"model":"m"})");
}

TEST(ChatGptStream, LinesAndEventsAreReadAsServerSentEvents) {
  const std::string d = R"({"type":"response.output_text.delta","delta":)";
  struct Case {
    std::string body;
    std::string log;
  } cases[] = {
      {"data:" + d + "\"a\"}\n\ndata: " + d + "\"b\"}\n\ndata:  [DONE]\n\n",
       "D:a D:b F:ChatGPT returned an unreadable stream event."},
      {"data: {\"type\":\"response.output_text.delta\",\ndata: \"delta\":\"two\"}\n\n" + kDone,
       "D:two C:[] "},
      {"event: x\r\nid: 1\r\n: comment\r\nretry: 5\r\ndata: " + d + "\"c\"}\r\n\r\n" + kDone,
       "D:c C:[] "},
      {test::sse(R"({"type":"response.created"})") +
           test::sse(R"({"type":"response.content_part.done"})") +
           test::sse(R"({"delta":"no type"})") + test::sse(R"({"type":"r.x","delta":1})") + kDone,
       "C:[] "},
      {test::sse(R"({"type":"response.refusal.delta","delta":"no"})") + kDone, "D:no C:[] "},
      {test::sse(R"({"type":"response.completed","response":{"output":[1]}})"), "C:[1] "},
      {test::sse(R"({"type":"response.completed","response":{"status":"incomplete","output":[]}})"),
       "F:ChatGPT did not complete the response."},
      {test::sse(R"({"type":"response.completed","response":{}})"),
       "F:ChatGPT completed the response without output."},
      {test::sse(R"({"type":"response.output_text.delta","delta":7})"),
       "F:ChatGPT returned a stream event without text."},
      {test::sse(
           R"({"type":"error","error":{"code":"subscription_sharing_usage_limit_exceeded"}})"),
       "F:ChatGPT plan usage for Vesk is limited. Check Usage in ChatGPT settings."},
      {test::sse(
           R"({"type":"response.failed","response":{"error":{"code":"model_not_found"}},"code":"x"})"),
       "F:This model is not available on the connected ChatGPT account. Refresh the bot's models."},
      {test::sse(R"({"type":"response.incomplete","code":"unknown"})"),
       "F:ChatGPT could not complete the request."},
      {test::delta("a"), "D:a " + kEnded},
      {test::sse("[DONE]"), kEnded},
      {test::delta("a") + "data: " + d + "\"unterminated\"}", "D:a " + kEnded},
      {"data: " + std::string(3 << 20, 'x') + "\n\n",
       "F:The ChatGPT response stream exceeded the local size limit."},
      {"data: " + std::string(1 << 20, 'x') + "\ndata: " + std::string((1 << 20) + 1, 'x') + "\n\n",
       "F:A ChatGPT stream event exceeded the local size limit."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream_of(test::event_stream(c.body)), c.log) << c.body.substr(0, 120);
  }
}

TEST(ChatGptStream, RefusedRequestsAndUnreachableServicesFail) {
  EXPECT_EQ(stream_of({429, {{"x-request-id", "req_9"}}, R"({"error":{"code":"x"}})"}),
            "F:ChatGPT is limiting requests. Try again later. (HTTP 429, request req_9)");
  EXPECT_EQ(stream_of({200, {}, "", /*drop=*/true}), "F:Could not connect to ChatGPT.");
  // A refusal whose body ends early is told by its status; an answer's stream that breaks off is
  // a read failure.
  EXPECT_EQ(stream_of({503,
                       {{"Content-Length", "100"}},
                       R"({"error")",
                       false,
                       {{std::chrono::milliseconds(0), ""}}}),
            "F:ChatGPT is temporarily unavailable. Try again later. (HTTP 503)");
  EXPECT_EQ(stream_of({200,
                       {{"Content-Length", "100"}},
                       test::delta("a"),
                       false,
                       {{std::chrono::milliseconds(0), ""}}}),
            "D:a F:Could not read the ChatGPT response stream.");
}

}  // namespace
}  // namespace vesk::desktop::bots
