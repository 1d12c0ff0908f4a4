// The Claude Code usage probe: starts `claude -p` in its streaming JSON mode with a settings file
// that turns every hook off, asks once for its usage through a control request and turns the
// answer into a record with up to two windows (5 hours, 7 days).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "desktop/usage/plan_usage.hpp"

namespace vesk::desktop::usage {

// `claude -p --settings <folder>/claude-probe-settings.json --input-format stream-json
// --output-format stream-json --verbose`.
ProbeCommand claude_probe_command(const std::filesystem::path& usage_folder);

// Derives one window of the answer (`utilization`, `resets_at`) with its fixed length; none
// without a numeric `utilization`.
std::optional<PlanWindow> derive_claude_window(const json::Value* window, uint32_t minutes);

// The record read from the tool; none when `claude` is not in an absolute PATH folder or the
// account has no rate limits. Runs the tool in `usage_folder`.
std::optional<PlanUsage> probe_claude_usage(const ProbeCommand& command,
                                            const std::filesystem::path& usage_folder,
                                            std::chrono::nanoseconds budget);

}  // namespace vesk::desktop::usage
