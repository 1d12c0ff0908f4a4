// The Codex usage probe: starts `codex app-server`, speaks JSON-RPC 2.0 with it (one object per
// line), asks for the account's rate limits and turns the answer into a record with up to two
// windows (primary, secondary).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "desktop/usage/plan_usage.hpp"

namespace vesk::desktop::usage {

// `codex app-server`.
ProbeCommand codex_probe_command();

// Derives one window (`usedPercent`, `windowDurationMins`, `resetsAt`); none without a numeric
// `usedPercent`.
std::optional<PlanWindow> derive_codex_window(const json::Value* window);

// The record read from the tool; none when `codex` is not in an absolute PATH folder. Runs the
// tool in `usage_folder` (created private when missing); `version` goes into clientInfo.
std::optional<PlanUsage> probe_codex_usage(const ProbeCommand& command,
                                           const std::filesystem::path& usage_folder,
                                           std::string_view version,
                                           std::chrono::nanoseconds budget);

}  // namespace vesk::desktop::usage
