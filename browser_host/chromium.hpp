// Debian's Chromium as the host's engine: found by VESK_CHROMIUM, else on PATH, started headless
// with its DevTools protocol on two pipes (no TCP port), in the host's process group and ended by
// the kernel when the host ends.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace vesk::browser_host {

// VESK_CHROMIUM when set, else the first executable "chromium" on PATH.
std::optional<std::filesystem::path> find_chromium();

struct RunningChromium {
  pid_t pid = -1;
  int to_chromium = -1;    // DevTools commands, each ended by a NUL byte
  int from_chromium = -1;  // answers and events, each ended by a NUL byte
};

// Starts `program` with its profile in `profile`. As root, where its sandbox cannot start, it runs
// without the sandbox and says so on standard error. Throws std::runtime_error.
RunningChromium start_chromium(const std::filesystem::path& program,
                               const std::filesystem::path& profile);

}  // namespace vesk::browser_host
