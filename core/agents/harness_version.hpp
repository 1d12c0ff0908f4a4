// The installed version of an agent tool, learned by running it with "--version".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::agents {

struct HarnessVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  auto operator<=>(const HarnessVersion&) const = default;
};

// The first run of ASCII digits and full stops that splits into exactly three decimal numbers,
// each within 32 bits ("claude 1.0.62 (Claude Code)" gives 1.0.62); none when no run does.
std::optional<HarnessVersion> parse_harness_version(std::string_view text);

// Runs `program --version` (looked up on PATH) in a process group of its own, with standard input
// from /dev/null and the child environment applied, reading its output while waiting. A tool
// still running after 3 seconds is killed with its group: no version. Neither is one that cannot
// be started or prints text that is not UTF-8. The exit code does not matter.
std::optional<HarnessVersion> detect_harness_version(const std::string& program);

}  // namespace vesk::core::agents
