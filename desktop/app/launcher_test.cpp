// vesk_ide as a launcher: the agent tools' modes run without loading anything but the C and C++
// runtimes, every other mode loads libvesk_ide.so from beside the executable, and the terminal
// daemon's private copy carries its own checked copy of that library.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/agents/hook_hub.hpp"
#include "core/agents/testing/loopback_server.hpp"
#include "core/json/json.hpp"
#include "core/text/base64.hpp"
#include "desktop/app/testing/run_ide.hpp"
#include "pty_daemon/daemon_launch.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::app {
namespace {

namespace fs = std::filesystem;
namespace agents = vesk::core::agents;
using Env = std::map<std::string, std::optional<std::string>>;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files mapped according to a copy of /proc/<pid>/maps.
std::set<std::string> mapped_files(const std::string& maps) {
  std::set<std::string> files;
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    const auto slash = line.find(" /");
    if (slash != std::string::npos) files.insert(line.substr(slash + 1));
  }
  return files;
}

// The loader, libc, libm, libgcc_s and libstdc++, by their sonames (the file may carry more
// version digits, as libstdc++.so.6.0.30 does).
bool is_runtime(const fs::path& file) {
  const std::string name = file.filename().string();
  for (const std::string soname :
       {"ld-linux-x86-64.so.2", "libc.so.6", "libm.so.6", "libgcc_s.so.1", "libstdc++.so.6"}) {
    if (name == soname || name.starts_with(soname + ".")) return true;
  }
  return false;
}

std::string answer(std::string_view status_line, std::string_view body = "") {
  return std::string(status_line) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

TEST(Launcher, TheAgentToolModesMapOnlyTheRuntimes) {
  signal(SIGPIPE, SIG_IGN);
  vesk::testing::TempDir dir;
  auto hub = std::make_shared<agents::HubState>();
  int delivered = 0;
  hub->register_session("s1", [&](agents::HarnessId, const core::json::Value&) {
    ++delivered;
    return true;
  });
  const auto real_hub = agents::testing::serve_hub(hub);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  agents::testing::ScriptedHub image_hub(
      answer("HTTP/1.1 200 OK", R"({"content":[{"type":"image","mimeType":"image/png","data":")" +
                                    core::text::encode_base64(png) + R"("}]})"));
  const std::string payload = R"({"hook_event_name":"Stop","session_id":"x"})";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::optional<uint16_t> hub_port;  // none: no hub at all, the relay tries the daemon
    int code;
  };
  const std::vector<Case> cases = {
      {"hook to the hub", {"--agent-hook", "claude"}, real_hub->port(), 0},
      {"hook to the daemon", {"--agent-hook", "claude"}, std::nullopt, 0},
      {"gate", {"--agent-gate", "claude"}, real_hub->port(), 0},
      {"tool list", {"--cli", "list"}, std::nullopt, 0},
      {"tool call without a hub", {"--cli", "browser_open", "{}"}, std::nullopt, 1},
      {"tool call saving an image", {"--cli", "browser_screenshot"}, image_hub.server->port(), 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path maps = dir.path() / ("maps-" + std::to_string(n++));
    Env env = {{"HOME", dir.path().string()},
               {"VESK_HOME", (dir.path() / "vesk").string()},
               {"TMPDIR", (dir.path() / "tmp").string()},
               {"VESK_SESSION_ID", "s1"},
               {"VESK_HOOK_TOKEN", hub->token()},
               {"VESK_PTY_DAEMON_DIR", (dir.path() / "no-daemon").string()},
               {"VESK_TEST_MAPS_FILE", maps.string()}};
    env["VESK_HOOK_PORT"] = c.hub_port ? std::optional(std::to_string(*c.hub_port)) : std::nullopt;
    const auto run = ide_runs::run_ide(c.args, env, payload);
    EXPECT_EQ(run.exit_code, c.code) << run.err;

    const std::set<std::string> files = mapped_files(read_file(maps));
    EXPECT_TRUE(files.contains(fs::canonical(VESK_IDE_PATH).string()));
    std::vector<std::string> others;
    for (const auto& file : files) {
      if (file != fs::canonical(VESK_IDE_PATH).string() && !is_runtime(file))
        others.push_back(file);
    }
    EXPECT_EQ(others, std::vector<std::string>{}) << "mapped besides the runtimes";
  }
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(
      read_file(dir.path() / "tmp" / "vesk-images" /
                fs::directory_iterator(dir.path() / "tmp" / "vesk-images")->path().filename())
          .empty());
}

// The daemon runs from <folder>/bin/vesk-ide-0.9.16: the library goes beside that copy, checked
// like the copy, and the copy loads that one and no other.
TEST(Launcher, TheDaemonCopyRunsWithItsOwnCopyOfTheLibrary) {
  vesk::testing::TempDir dir;
  const fs::path folder = dir.path() / "daemon";
  const fs::path library = fs::path(VESK_IDE_PATH).parent_path() / pty_daemon::kProgramLibraryName;
  const fs::path copied_library = folder / "bin" / pty_daemon::kProgramLibraryName;
  ASSERT_TRUE(fs::exists(library));
  const fs::path copy = pty_daemon::ensure_daemon_copy(VESK_IDE_PATH, folder);
  EXPECT_EQ(read_file(copied_library), read_file(library));
  EXPECT_EQ(read_file(copy), read_file(VESK_IDE_PATH));

  // A heavy mode through the copy: the daemon's usage line comes from the library.
  const auto usage = ide_runs::run_program(copy.string(), {"--pty-daemon"}, {});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.err, "usage: --pty-daemon <folder>\n");

  // Tampered with (same size, other bytes): replaced at the next launch. The copy may be the
  // library itself, linked: the tampered one takes its place instead of writing through it.
  std::string tampered = read_file(library);
  tampered[tampered.size() / 2] ^= 1;
  fs::remove(copied_library);
  std::ofstream(copied_library, std::ios::binary | std::ios::trunc) << tampered;
  ASSERT_EQ(::chmod(copied_library.c_str(), 0700), 0);
  pty_daemon::ensure_daemon_copy(VESK_IDE_PATH, folder);
  EXPECT_EQ(read_file(copied_library), read_file(library));

  // Without its library beside it, the copy does not reach for the original.
  fs::remove(copied_library);
  const auto missing = ide_runs::run_program(copy.string(), {"--pty-daemon"}, {});
  EXPECT_EQ(missing.exit_code, 101);
  EXPECT_TRUE(missing.err.starts_with("vesk: could not load the program: ")) << missing.err;
  // The light modes need no library at all.
  EXPECT_EQ(ide_runs::run_program(copy.string(), {"--agent-hook", "claude"}, {}, "{}").out, "{}\n");
}

}  // namespace
}  // namespace vesk::desktop::app
