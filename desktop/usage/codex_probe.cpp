#include "desktop/usage/codex_probe.hpp"

#include <cmath>
#include <system_error>

#include "core/agents/program_lookup.hpp"
#include "core/fs/private_folder.hpp"
#include "core/fs/unix_secs.hpp"
#include "desktop/usage/probe_process.hpp"

namespace vesk::desktop::usage {

namespace {

constexpr std::string_view kProvider = "Codex";

const json::Value* member(const json::Value* object, std::string_view key) {
  return object != nullptr && object->is_object() ? object->get(key) : nullptr;
}

// A non-negative whole number below 2^32 (a fraction, even 300.0, does not count).
std::optional<uint32_t> whole_u32(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->kind() == json::Value::Kind::U64 && value->as_u64() <= 4294967295ULL) {
    return static_cast<uint32_t>(value->as_u64());
  }
  if (value->kind() == json::Value::Kind::I64 && value->as_i64() >= 0 &&
      value->as_i64() <= 4294967295LL) {
    return static_cast<uint32_t>(value->as_i64());
  }
  return std::nullopt;
}

// A test for the answer to request `id`: an object whose `id` is that non-negative number.
auto answer_to(uint64_t id) {
  return [id](const json::Value& line) {
    const json::Value* got = member(&line, "id");
    if (got == nullptr) return false;
    if (got->kind() == json::Value::Kind::U64) return got->as_u64() == id;
    if (got->kind() == json::Value::Kind::I64) {
      return got->as_i64() >= 0 && static_cast<uint64_t>(got->as_i64()) == id;
    }
    return false;
  };
}

json::Value request(int64_t id, std::string_view method, json::Object params) {
  return json::Value(json::Object{{"jsonrpc", json::Value("2.0")},
                                  {"id", json::Value(id)},
                                  {"method", json::Value(std::string(method))},
                                  {"params", json::Value(std::move(params))}});
}

// Waits for the answer to `id`, or throws the failure of the wait.
json::Value await(ProbeProcess& process, uint64_t id) {
  WaitOutcome outcome = WaitOutcome::Timeout;
  auto answer = process.wait_for(answer_to(id), outcome);
  if (!answer) throw ProbeFailure(probe_failure_text(kProvider, outcome));
  return std::move(*answer);
}

// The record of the answer to the rate-limit request, once the process has ended.
PlanUsage interpret(const json::Value& answer, uint32_t observed_at) {
  if (const json::Value* error = member(&answer, "error")) {
    const json::Value* message = member(error, "message");
    return looks_signed_out(HarnessId::Codex,
                            message != nullptr && message->is_string() ? message->as_string()
                                                                       : "Codex returned an error",
                            observed_at);
  }
  const json::Value* result = member(&answer, "result");
  if (result == nullptr) {
    return looks_signed_out(HarnessId::Codex, "Codex sent an answer without a result",
                            observed_at);
  }
  const json::Value* limits = member(result, "rateLimits");
  if (limits == nullptr || limits->is_null()) {
    return unavailable_usage(HarnessId::Codex, "Codex did not report plan limits for this account",
                             observed_at);
  }
  std::vector<PlanWindow> windows;
  if (auto w = derive_codex_window(member(limits, "primary"))) windows.push_back(*w);
  if (auto w = derive_codex_window(member(limits, "secondary"))) windows.push_back(*w);
  if (windows.empty()) {
    return unavailable_usage(HarnessId::Codex, "Codex reported no limit windows", observed_at);
  }
  PlanUsage usage;
  usage.harness = HarnessId::Codex;
  if (const json::Value* plan = member(limits, "planType"); plan && plan->is_string()) {
    usage.plan = plan->as_string();
  }
  usage.state = PlanUsageState::Ready;
  usage.windows = std::move(windows);
  usage.observed_at = {observed_at};
  return usage;
}

}  // namespace

ProbeCommand codex_probe_command() { return ProbeCommand{"codex", {"app-server"}}; }

std::optional<PlanWindow> derive_codex_window(const json::Value* window) {
  const json::Value* used = member(window, "usedPercent");
  if (used == nullptr || !used->is_number()) return std::nullopt;
  PlanWindow result;
  result.used_percent = whole_percent(used->number_as_f64());
  result.minutes = whole_u32(member(window, "windowDurationMins"));
  result.kind = window_kind_for_minutes(result.minutes);
  if (const auto resets = whole_u32(member(window, "resetsAt"))) {
    result.resets_at = core::fs::UnixSecs{*resets};
  }
  return result;
}

std::optional<PlanUsage> probe_codex_usage(const ProbeCommand& command,
                                           const std::filesystem::path& usage_folder,
                                           std::string_view version,
                                           std::chrono::nanoseconds budget) {
  const auto program = core::agents::program_in_absolute_path_folders(command.program);
  if (!program) return std::nullopt;
  const uint32_t observed_at = core::fs::unix_secs_now().secs;
  json::Value answer;
  try {
    try {
      core::fs::create_private_folders(usage_folder);
    } catch (const std::system_error& e) {
      throw ProbeFailure(e.code().message());
    }
    ProbeProcess process(*program, command.args, usage_folder, budget);
    json::Object client{{"name", json::Value("vesk")},
                        {"version", json::Value(std::string(version))}};
    process.write_line(request(1, "initialize", json::Object{{"clientInfo", json::Value(client)}}));
    await(process, 1);  // an error answer to initialize does not stop the probe
    process.write_line(json::Value(json::Object{{"jsonrpc", json::Value("2.0")},
                                                {"method", json::Value("initialized")},
                                                {"params", json::Value(json::Object{})}}));
    process.write_line(request(2, "account/rateLimits/read", json::Object{}));
    answer = await(process, 2);
    process.end();
  } catch (const ProbeFailure& failure) {
    return looks_signed_out(HarnessId::Codex, failure.what(), observed_at);
  }
  return interpret(answer, observed_at);
}

}  // namespace vesk::desktop::usage
