// The OMP extension that forwards OMP's session and tool events to the hook relay.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/agents/marked_plugin_file.hpp"

namespace vesk::core::agents {

// The extension's text for the relay at `executable`.
std::string omp_status_extension(const std::filesystem::path& executable);

// extensions/vesk-agent-status.ts in the OMP agent folder.
MarkedPluginFile omp_hook_target(const std::filesystem::path& omp_agent_dir,
                                 const std::optional<std::filesystem::path>& executable);

}  // namespace vesk::core::agents
