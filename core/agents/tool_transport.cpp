#include "core/agents/tool_transport.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/agents/hub_client.hpp"
#include "core/agents/hub_records.hpp"
#include "core/json/text.hpp"

namespace vesk::core::agents {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kNoSession =
    "The Vesk browser is only available to agents started from a terminal inside Vesk. Start "
    "this agent from a Vesk terminal and try again.";
constexpr std::string_view kUnreachable = "Could not reach Vesk. Check that the app is still open.";
constexpr std::string_view kNoAnswer = "Vesk did not answer in time.";
constexpr std::string_view kUnreadable = "Vesk sent an unreadable answer.";
constexpr std::string_view kForgotten =
    "Vesk does not know this terminal any more. Start the agent from a Vesk terminal again.";
constexpr std::string_view kStaleToken =
    "Vesk refused this call: the terminal's token is stale. Restart the agent from Vesk.";
constexpr std::string_view kBusy = "The Vesk browser is not ready yet. Try again in a moment.";

void print(FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Standard input to its end as UTF-8 text; none (with `failure`) when it cannot be.
std::optional<std::string> read_stdin_text(std::string& failure) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (!json::text::valid_utf8(text)) {
    failure = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> session_from_env() {
  const char* value = std::getenv("VESK_SESSION_ID");
  if (value == nullptr || !json::text::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::variant<json::Value, std::string> classify_reply(const std::string& reply) {
  // An answer that is not text at all is no answer: nothing of it is shown.
  if (!json::text::valid_utf8(reply)) return std::string(kNoAnswer);
  const auto end = reply.find("\r\n\r\n");
  const std::string head = end == std::string::npos ? reply : reply.substr(0, end);
  const std::string body = end == std::string::npos ? "" : reply.substr(end + 4);
  std::string status = head.substr(0, head.find('\n'));
  if (status.ends_with('\r')) status.pop_back();
  if (status.find(" 200 ") != std::string::npos) {
    try {
      return json::parse(body);
    } catch (const json::Error&) {
      return std::string(kUnreadable);
    }
  }
  if (status.find(" 404 ") != std::string::npos) return std::string(kForgotten);
  if (status.find(" 401 ") != std::string::npos) return std::string(kStaleToken);
  if (status.find(" 503 ") != std::string::npos) return std::string(kBusy);
  return "Vesk could not run the tool (" + status + ").";
}

// Prints the result's items; the exit code.
int print_result(const json::Value& result, std::filesystem::path images_folder) {
  const json::Value* is_error = result.get("isError");
  const bool failed = is_error != nullptr && is_error->is_bool() && is_error->as_bool();
  int code = failed ? 1 : 0;
  const json::Value* content = result.get("content");
  if (content == nullptr || !content->is_array()) return code;
  for (const json::Value& item : content->as_array()) {
    const json::Value* type = item.get("type");
    if (type == nullptr || !type->is_string()) continue;
    if (type->as_string() == "text") {
      const json::Value* text = item.get("text");
      print(failed ? stderr : stdout,
            text != nullptr && text->is_string() ? text->as_string() : "");
    } else if (type->as_string() == "image") {
      auto saved = save_tool_image(item, images_folder);
      if (auto* path = std::get_if<std::filesystem::path>(&saved)) {
        print(stdout, "image saved: " + path->string());
      } else {
        print(stderr, std::get<std::string>(saved));
        code = 1;
      }
    }
  }
  return code;
}

}  // namespace

std::string tool_cli_usage() {
  return "usage: <vesk-executable> --cli list | <tool> [arguments as JSON, or - to read them from "
         "stdin] | help";
}

milliseconds tool_read_limit(const json::Value& arguments) {
  using std::chrono::seconds;
  uint64_t wait = 0;
  if (const json::Value* value = arguments.get("waitSeconds");
      value != nullptr && value->kind() == json::Value::Kind::U64) {
    wait = value->as_u64();
  }
  constexpr uint64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000 - 30;
  const uint64_t total = std::min(wait, kMaxSeconds) + 30;
  return std::max<milliseconds>(seconds(120), seconds(static_cast<int64_t>(total)));
}

std::variant<json::Value, std::string> call_tool_over_hub(
    const std::optional<std::string>& session_id, const std::string& tool,
    const json::Value& arguments, const HubLocator& locate) {
  // The same texts for every tool name, team tools included.
  if (!session_id) return std::string(kNoSession);
  const auto hub = locate();
  if (!hub) return std::string(kUnreachable);
  const std::string body = json::to_string(ToolCall{*session_id, std::nullopt, tool, arguments});
  std::optional<HubConnection> connection;
  try {
    connection.emplace(hub->endpoint, milliseconds(2000));
    connection->set_write_limit(milliseconds(2000));
    connection->write_all(hub_request_text("/agent-tool", hub->token, body));
  } catch (const HubClientError&) {
    return std::string(kUnreachable);
  }
  std::string reply;
  try {
    connection->set_read_limit(tool_read_limit(arguments));
    reply = connection->read_to_end(std::numeric_limits<size_t>::max());
  } catch (const HubClientError&) {
    return std::string(kNoAnswer);
  }
  return classify_reply(reply);
}

int run_tool_cli(std::span<const std::string> args, const std::filesystem::path& images_folder,
                 const ToolListSource& list_tools, const HubLocator& locate) {
  if (args.size() < 2 || args[1] == "help") {
    print(stdout, tool_cli_usage());
    return 0;
  }
  const auto session = session_from_env();
  if (args[1] == "list") {
    auto listed = list_tools(session);
    if (auto* failure = std::get_if<std::string>(&listed)) {
      print(stderr, "could not list the tools: " + *failure);
      return 1;
    }
    print(stdout, json::to_string_pretty(std::get<json::Value>(listed)));
    return 0;
  }
  std::string text = "{}";
  if (args.size() > 2 && args[2] == "-") {
    std::string failure;
    auto read = read_stdin_text(failure);
    if (!read) {
      print(stderr, "could not read the arguments from stdin: " + failure);
      return 2;
    }
    text = std::move(*read);
  } else if (args.size() > 2) {
    text = args[2];
  }
  json::Value arguments;
  try {
    arguments = json::parse(text);
  } catch (const json::Error& e) {
    print(stderr, std::string("the arguments are not JSON: ") + e.message());
    return 2;
  }
  auto result = call_tool_over_hub(session, args[1], arguments, locate);
  if (auto* failure = std::get_if<std::string>(&result)) {
    print(stderr, *failure);
    return 1;
  }
  return print_result(std::get<json::Value>(result), images_folder);
}

}  // namespace vesk::core::agents
