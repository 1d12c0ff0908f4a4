#include "core/agents/omp_status_extension.hpp"

#include <array>

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace {

constexpr std::array<const char*, 10> kOmpEvents = {
    "session_start",        "agent_start",          "agent_end",
    "agent_settled",        "session_shutdown",     "tool_call",
    "tool_execution_start", "tool_execution_end",   "tool_approval_requested",
    "tool_approval_resolved"};

constexpr const char* kMarker = "// Installed by Vesk: omp status extension.";

}  // namespace

std::string omp_status_extension(const std::filesystem::path& executable) {
  std::string forwarded = "[";
  for (size_t i = 0; i < kOmpEvents.size(); ++i) {
    forwarded += (i ? ",\"" : "\"") + std::string(kOmpEvents[i]) + "\"";
  }
  forwarded += "]";
  std::string out;
  out += kMarker;
  out += "\n// Rewritten when Vesk's settings reconnect the agent; editing it by hand is undone that way.\n";
  out += "import { spawn } from \"node:child_process\";\n\n";
  out += "const RELAY = " + json::to_string(path_text(executable)) + ";\n";
  out += "const HARNESS = \"omp\";\n";
  out += "const FORWARDED = " + forwarded + ";\n";
  out += R"(
// Outside a Vesk terminal there is nobody to tell, so nothing is started.
function forward(name) {
  if (!process.env.VESK_SESSION_ID) return;
  try {
    const child = spawn(RELAY, ["--agent-hook", HARNESS], { stdio: ["pipe", "ignore", "ignore"] });
    child.on("error", () => {});
    child.stdin.on("error", () => {});
    child.stdin.end(JSON.stringify({ hook_event_name: name }));
  } catch {
    // A status report must never break the agent.
  }
}

export default function (api) {
  for (const name of FORWARDED) {
    api.on(name, () => forward(name));
  }
}
)";
  return out;
}

MarkedPluginFile omp_hook_target(const std::filesystem::path& omp_agent_dir,
                                 const std::optional<std::filesystem::path>& executable) {
  MarkedPluginFile file;
  file.path = omp_agent_dir / "extensions" / "vesk-agent-status.ts";
  file.marker = kMarker;
  if (executable) file.content = omp_status_extension(*executable);
  file.events.assign(kOmpEvents.begin(), kOmpEvents.end());
  return file;
}

}  // namespace vesk::core::agents
