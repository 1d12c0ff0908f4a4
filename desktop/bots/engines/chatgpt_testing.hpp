// A fake OpenAI API on 127.0.0.1 over TLS for the ChatGPT engine's tests, and the pieces of the
// event streams it answers with.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/http/http_client.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/engines/chatgpt_turn.hpp"
#include "testing/fake_https_server.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots::test {

// One certificate authority per test binary, made on first use.
inline const vesk::testing::TestCertificates& certificates() {
  static vesk::testing::TempDir dir;
  static vesk::testing::TestCertificates certs = vesk::testing::make_test_certificates(dir.path());
  return certs;
}

// The service of a fake server started with `server.origin()`.
inline ChatGptService service_of(const vesk::testing::FakeHttpsServer& server) {
  core::http::HttpSettings settings;
  settings.extra_ca_file = certificates().ca_file;
  return {std::make_shared<core::http::HttpClient>(settings), server.origin() + "/v1"};
}

// One server-sent event carrying `json` as its data.
inline std::string sse(const std::string& json) {
  return "data: " + json + "\n\n";
}

inline std::string delta(const std::string& text) {
  return sse(R"({"type":"response.output_text.delta","delta":)" +
             core::json::to_string(core::json::Value(text)) + "}");
}

inline std::string message_item(const std::string& text) {
  return R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":)" +
         core::json::to_string(core::json::Value(text)) + "}]}";
}

inline std::string call_item(const std::string& name, const std::string& id,
                             const std::string& arguments = "{}") {
  return R"({"type":"function_call","namespace":"vesk","status":"completed","name":")" + name +
         R"(","call_id":")" + id + R"(","arguments":)" +
         core::json::to_string(core::json::Value(arguments)) + "}";
}

// A completed event with these output items (JSON texts).
inline std::string completed(const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& item : items) list += (list.empty() ? "" : ",") + item;
  return sse(R"({"type":"response.completed","response":{"status":"completed","output":[)" + list +
             "]}}");
}

inline vesk::testing::CannedResponse event_stream(std::string body) {
  return {200, {{"Content-Type", "text/event-stream"}}, std::move(body)};
}

}  // namespace vesk::desktop::bots::test
