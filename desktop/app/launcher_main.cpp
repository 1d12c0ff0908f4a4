// vesk_ide's process entry. Agent tools start the program for every hook event, approval and tool
// call (--agent-hook, --agent-gate, --cli), so those three modes run here, in an executable that
// maps nothing but the dynamic loader and the C and C++ runtimes. Everything else (the other
// modes, the desktop) is in libvesk_ide.so beside it, loaded only when needed; that library's
// entry offers every mode in the program's fixed order again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/text.hpp"
#include "desktop/app/agent_modes.hpp"
#include "desktop/app/program_library.hpp"

namespace vesk::desktop::app {
namespace {

// Runs the light mode that args[0] names.
int run_light_mode(std::span<const std::string> args) {
  return args[0] == "--cli" ? run_tool_cli_mode(args) : run_agent_hook_mode(args);
}

// The arguments after the program path when one of the light modes is asked for and every argument
// is UTF-8; otherwise the library decides (and reports arguments that are not UTF-8, and lists the
// tools of a bot's session).
std::optional<std::vector<std::string>> light_mode_arguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first != "--agent-hook" && first != "--agent-gate" && first != "--cli") return std::nullopt;
  // A bot's session lists the bot's tools, which only the library knows.
  const char* session = std::getenv("VESK_SESSION_ID");
  if (first == "--cli" && argc > 2 && std::string_view(argv[2]) == "list" && session != nullptr &&
      std::string_view(session).starts_with("bot:")) {
    return std::nullopt;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!core::json::text::valid_utf8(argv[i])) return std::nullopt;
    args.emplace_back(argv[i]);
  }
  return args;
}

// For the test of what the light modes map: with VESK_TEST_MAPS_FILE set, /proc/self/maps as it
// stands when the mode is done is copied into that new file.
void copy_maps_for_test() {
  const char* target = std::getenv("VESK_TEST_MAPS_FILE");
  if (target == nullptr || *target == '\0') return;
  const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  const int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  char buffer[4096];
  ssize_t n = 0;
  while (in >= 0 && out >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0) {
    if (::write(out, buffer, static_cast<size_t>(n)) != n) break;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
}

}  // namespace
}  // namespace vesk::desktop::app

int main(int argc, char** argv) {
  using namespace vesk::desktop::app;
  if (const auto args = light_mode_arguments(argc, argv)) {
    const int code = run_light_mode(*args);
    copy_maps_for_test();
    return code;
  }
  return run_program_library(argc, argv);
}
