#include "desktop/usage/claude_probe.hpp"

#include "core/agents/program_lookup.hpp"
#include "core/fs/unix_secs.hpp"
#include "desktop/usage/probe_folder.hpp"
#include "desktop/usage/probe_process.hpp"
#include "desktop/usage/rfc3339.hpp"

namespace vesk::desktop::usage {

namespace {

constexpr std::string_view kProvider = "Claude Code";
constexpr std::string_view kRequestId = "vesk-plan-usage";

const json::Value* member(const json::Value* object, std::string_view key) {
  return object != nullptr && object->is_object() ? object->get(key) : nullptr;
}

bool is_our_control_response(const json::Value& line) {
  const json::Value* type = member(&line, "type");
  const json::Value* id = member(member(&line, "response"), "request_id");
  return type != nullptr && type->is_string() && type->as_string() == "control_response" &&
         id != nullptr && id->is_string() && id->as_string() == kRequestId;
}

json::Value usage_request() {
  json::Object request{{"subtype", json::Value("get_usage")}};
  return json::Value(json::Object{{"type", json::Value("control_request")},
                                  {"request_id", json::Value(std::string(kRequestId))},
                                  {"request", json::Value(std::move(request))}});
}

// The record of the tool's answer, once the process has ended.
std::optional<PlanUsage> interpret(const json::Value& answer, uint32_t observed_at) {
  const json::Value* response = member(&answer, "response");
  const json::Value* subtype = member(response, "subtype");
  if (subtype != nullptr && subtype->is_string() && subtype->as_string() == "error") {
    const json::Value* error = member(response, "error");
    return looks_signed_out(HarnessId::Claude,
                            error != nullptr && error->is_string() ? error->as_string()
                                                                   : "Claude Code returned an error",
                            observed_at);
  }
  const json::Value* usage = member(response, "response");
  const json::Value* available = member(usage, "rate_limits_available");
  if (available == nullptr || !available->is_bool() || !available->as_bool()) return std::nullopt;
  const json::Value* limits = member(usage, "rate_limits");
  std::vector<PlanWindow> windows;
  if (auto w = derive_claude_window(member(limits, "five_hour"), 300)) windows.push_back(*w);
  if (auto w = derive_claude_window(member(limits, "seven_day"), 10080)) windows.push_back(*w);
  if (windows.empty()) {
    return unavailable_usage(HarnessId::Claude, "Claude Code reported no limit windows",
                             observed_at);
  }
  PlanUsage result;
  result.harness = HarnessId::Claude;
  if (const json::Value* plan = member(usage, "subscription_type"); plan && plan->is_string()) {
    result.plan = plan->as_string();
  }
  result.state = PlanUsageState::Ready;
  result.windows = std::move(windows);
  result.observed_at = {observed_at};
  return result;
}

}  // namespace

ProbeCommand claude_probe_command(const std::filesystem::path& usage_folder) {
  return ProbeCommand{
      "claude",
      {"-p", "--settings", (usage_folder / std::string(kClaudeProbeSettingsName)).string(),
       "--input-format", "stream-json", "--output-format", "stream-json", "--verbose"}};
}

std::optional<PlanWindow> derive_claude_window(const json::Value* window, uint32_t minutes) {
  const json::Value* utilization = member(window, "utilization");
  if (utilization == nullptr || !utilization->is_number()) return std::nullopt;
  PlanWindow result;
  result.minutes = minutes;
  result.kind = window_kind_for_minutes(minutes);
  result.used_percent = whole_percent(utilization->number_as_f64());
  if (const json::Value* resets = member(window, "resets_at"); resets && resets->is_string()) {
    if (const auto at = rfc3339_unix_seconds(resets->as_string())) {
      result.resets_at = core::fs::UnixSecs{*at};
    }
  }
  return result;
}

std::optional<PlanUsage> probe_claude_usage(const ProbeCommand& command,
                                            const std::filesystem::path& usage_folder,
                                            std::chrono::nanoseconds budget) {
  const auto program = core::agents::program_in_absolute_path_folders(command.program);
  if (!program) return std::nullopt;
  const uint32_t observed_at = core::fs::unix_secs_now().secs;
  std::optional<json::Value> answer;
  try {
    write_claude_probe_settings(usage_folder);
    ProbeProcess process(*program, command.args, usage_folder, budget);
    process.write_line(usage_request());
    WaitOutcome outcome = WaitOutcome::Timeout;
    answer = process.wait_for(is_our_control_response, outcome);
    process.end();
    if (!answer) {
      return looks_signed_out(HarnessId::Claude, probe_failure_text(kProvider, outcome),
                              observed_at);
    }
  } catch (const ProbeFailure& failure) {
    return looks_signed_out(HarnessId::Claude, failure.what(), observed_at);
  }
  return interpret(*answer, observed_at);
}

}  // namespace vesk::desktop::usage
