#include "desktop/agents/codex_title_stream.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/agents/codex_endpoint.hpp"
#include "desktop/agents/codex_socket.hpp"

namespace vesk::desktop::agents {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kInitLimit = std::chrono::seconds(5);

// A failed connection attempt; its text is never shown.
struct AttemptFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Why the stream as a whole ends.
struct StreamEnds {};

bool id_is(const json::Value& message, uint64_t n) {
  const json::Value* id = message.get("id");
  if (!id || !id->is_number()) return false;
  if (id->kind() == json::Value::Kind::U64) return id->as_u64() == n;
  return false;
}

const json::Value* member(const json::Value* value, std::string_view key) {
  return value ? value->get(key) : nullptr;
}

std::string initialize_request() {
  json::Object client{{"name", "vesk"}, {"version", std::string(kClientVersion)}};
  json::Object params{{"clientInfo", json::Value(std::move(client))}};
  json::Object request{
      {"id", 1}, {"method", "initialize"}, {"params", json::Value(std::move(params))}};
  return json::to_string(json::Value(std::move(request)));
}

std::string thread_read_request(const std::string& thread_id) {
  json::Object params{{"threadId", thread_id}, {"includeTurns", false}};
  json::Object request{
      {"id", 2}, {"method", "thread/read"}, {"params", json::Value(std::move(params))}};
  return json::to_string(json::Value(std::move(request)));
}

// One connection, from connecting to its failure or the stream's end.
void follow_once(const Endpoint& endpoint, const std::string& thread_id, StopReceiver& stop,
                 const TitleSink& target, std::optional<std::string>& last_title) {
  CodexSocket connection(endpoint);
  connection.send(initialize_request());
  const auto init_deadline = Clock::now() + kInitLimit;
  bool initializing = true;
  bool rename_seen = false;
  if (stop.stopped()) throw StreamEnds{};
  for (;;) {
    if (initializing && Clock::now() >= init_deadline) {
      throw AttemptFailed("Codex did not finish initialization");
    }
    if (const std::optional<std::string> text = connection.read()) {
      json::Value message;
      bool parsed = true;
      try {
        message = json::parse(*text);
      } catch (const json::Error&) {
        parsed = false;
      }
      if (parsed && initializing) {
        if (id_is(message, 1)) {
          if (!message.get("result")) throw AttemptFailed("Codex refused initialization");
          connection.send(R"({"method":"initialized","params":{}})");
          connection.send(thread_read_request(thread_id));
          initializing = false;
        }
      } else if (parsed && !(rename_seen && id_is(message, 2))) {
        const json::Value* candidate = nullptr;
        bool rename = false;
        const json::Value* method = message.get("method");
        const json::Value* params = message.get("params");
        const json::Value* renamed_thread = member(params, "threadId");
        if (method && method->is_string() && method->as_string() == "thread/name/updated" &&
            renamed_thread && renamed_thread->is_string() &&
            renamed_thread->as_string() == thread_id) {
          candidate = member(params, "threadName");
          rename = true;
        } else if (id_is(message, 2)) {
          const json::Value* thread = member(message.get("result"), "thread");
          const json::Value* read_id = member(thread, "id");
          if (read_id && read_id->is_string() && read_id->as_string() == thread_id) {
            candidate = member(thread, "name");
          }
        }
        if (candidate && candidate->is_string()) {
          const std::string name(core::text::trim(candidate->as_string()));
          if (!name.empty()) {
            if (rename) rename_seen = true;
            if (name != last_title) {
              last_title = name;
              target.offer(name);
            }
          }
        }
      }
    }
    if (stop.stopped()) throw StreamEnds{};
  }
}

}  // namespace

void run_codex_title_stream(const std::filesystem::path& endpoint_path,
                            const std::string& thread_id, StopReceiver& stop, TitleSink target) {
  std::optional<std::string> last_title;
  for (;;) {
    const std::optional<Endpoint> endpoint = read_codex_endpoint(endpoint_path);
    if (!endpoint) return;
    try {
      follow_once(*endpoint, thread_id, stop, target, last_title);
    } catch (const StreamEnds&) {
      return;
    } catch (const std::exception&) {
      // Any failure of one connection: try again while the endpoint stays valid.
    }
    if (stop.wait_for(std::chrono::seconds(1))) return;
  }
}

}  // namespace vesk::desktop::agents
