#include "core/agents/hook_relay.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/agents/harness.hpp"
#include "core/agents/hook_signal.hpp"
#include "core/fs/write_all.hpp"
#include "core/json/text.hpp"

namespace vesk::core::agents {
namespace {

using std::chrono::milliseconds;

constexpr size_t kMaxHookInput = 1'048'576;
constexpr size_t kMaxGateAnswer = 16'384;

// Standard input up to 1 MiB; a read error keeps what came before it.
std::string read_hook_input() {
  std::string input;
  char buffer[65536];
  while (input.size() < kMaxHookInput) {
    const ssize_t n =
        ::read(STDIN_FILENO, buffer, std::min(sizeof buffer, kMaxHookInput - input.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.append(buffer, static_cast<size_t>(n));
  }
  return input;
}

std::optional<json::Value> parse_payload(const std::string& input) {
  try {
    return json::parse(input);
  } catch (const json::Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> session_from_env() {
  const char* value = std::getenv("VESK_SESSION_ID");
  if (value == nullptr || !json::text::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Written straight to the descriptor: stdio's buffer set-up costs a hook event system calls.
void print_line(const std::string& text) {
  [[maybe_unused]] const int error = core::fs::write_all(STDOUT_FILENO, text + "\n");
}

std::string envelope_text(const std::string& session, const std::string& harness,
                          const json::Value& payload) {
  return json::to_string(Envelope{session, harness, payload});
}

// One attempt: delivered when the first read begins with a 2xx status line.
bool deliver_to_hub(const HookTarget& target, const std::string& body) {
  try {
    HubConnection connection(target.endpoint, milliseconds(1000));
    connection.set_write_limit(milliseconds(1000));
    connection.write_all(hub_request_text("/agent-hook", target.token, body));
    connection.set_read_limit(milliseconds(1000));
    const std::string head = connection.read_once(16);
    return head.size() >= 10 && head.starts_with("HTTP/1.1 2");
  } catch (const HubClientError&) {
    return false;
  }
}

// The moment this run began, on the monotonic clock, in nanoseconds.
uint64_t run_started() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void relay_hook(std::span<const std::string> args, const std::string& input, uint64_t started,
                const DaemonEventSender& send_to_daemon, const HubLocator& locate) {
  const std::string harness = args.size() > 1 ? args[1] : "";
  const std::optional<std::string> event =
      args.size() > 2 ? std::optional<std::string>(args[2]) : std::nullopt;
  const std::optional<HarnessId> id = parse_harness_id(harness);
  if (!id) return;
  std::optional<json::Value> payload = parse_payload(input);
  if (!payload) {
    if (!event) return;
    payload = json::Value(json::Object{{"hook_event_name", *event}});
  } else if (event && payload->is_object() && !payload->as_object().contains("hook_event_name")) {
    payload->as_object().append_new("hook_event_name", *event);
  }
  // Both roads below carry the same stamp, so that an event the hub takes late, after the daemon
  // took it too, is known again for the one it is. OMP starts a relay for each event without
  // waiting for the last one, so a run's start does not follow its event's place: its events go
  // unstamped and are taken in the order they arrive.
  if (payload->is_object() && *id != HarnessId::Omp) {
    payload->as_object().set(std::string(kHookOrderMember), started);
  }
  const auto session = session_from_env();
  if (!session) return;
  if (const auto target = find_hook_target(locate)) {
    if (deliver_to_hub(*target, envelope_text(*session, harness, *payload))) return;
  }
  const char* folder = std::getenv("VESK_PTY_DAEMON_DIR");
  if (folder != nullptr && send_to_daemon) {
    try {
      send_to_daemon(folder, *session, harness, json::to_string(*payload));
    } catch (...) {
      // The daemon's outcome changes nothing for the agent tool.
    }
  }
}

// Allow or deny from the hub, or none when no decision could be had.
std::optional<GateDecision> ask_hub(const std::string& harness, const std::string& input,
                                    const HubLocator& locate) {
  if (parse_harness_id(harness) != HarnessId::Claude) return std::nullopt;
  const auto payload = parse_payload(input);
  if (!payload) return std::nullopt;
  const auto target = find_hook_target(locate);
  if (!target) return std::nullopt;
  std::string reply;
  try {
    HubConnection connection(target->endpoint, milliseconds(5000));
    connection.set_write_limit(milliseconds(5000));
    connection.set_read_limit(milliseconds(5000));
    connection.write_all(hub_request_text(
        "/agent-gate", target->token, envelope_text(target->session_id, harness, *payload), true));
    reply = connection.read_to_end(kMaxGateAnswer);
  } catch (const HubClientError&) {
    return std::nullopt;
  }
  // The head is taken as bytes; the body must read as JSON, which holds only UTF-8 text.
  const auto end = reply.find("\r\n\r\n");
  if (end == std::string::npos ||
      !std::string_view(reply).substr(0, end).starts_with("HTTP/1.1 200")) {
    return std::nullopt;
  }
  const auto body = parse_payload(reply.substr(end + 4));
  if (!body || !body->is_object()) return std::nullopt;
  const json::Value* allow = body->get("allow");
  if (allow == nullptr || !allow->is_bool()) return std::nullopt;
  const json::Value* reason = body->get("reason");
  return GateDecision{allow->as_bool(),
                      reason != nullptr && reason->is_string() ? reason->as_string() : ""};
}

}  // namespace

std::string gate_answer(bool allow, std::string_view reason) {
  return json::to_string(
      GateAnswer{GateHookOutput{"PreToolUse", allow ? "allow" : "deny", std::string(reason)}});
}

std::optional<HookTarget> find_hook_target(const HubLocator& locate) {
  auto session = session_from_env();
  if (!session) return std::nullopt;
  auto hub = locate();
  if (!hub) return std::nullopt;
  return HookTarget{std::move(*session), std::move(hub->endpoint), std::move(hub->token)};
}

int run_hook_relay(std::span<const std::string> args, const DaemonEventSender& send_to_daemon,
                   const HubLocator& locate) {
  const uint64_t started = run_started();
  const std::string input = read_hook_input();
  if (args[0] == "--agent-gate") {
    const auto decision = ask_hub(args.size() > 1 ? args[1] : "", input, locate);
    print_line(decision ? gate_answer(decision->allow, decision->reason)
                        : gate_answer(false, kGateFallbackReason));
  } else {
    relay_hook(args, input, started, send_to_daemon, locate);
    print_line("{}");
  }
  return 0;
}

}  // namespace vesk::core::agents
