// The built vesk_ide running windowless as a child process over given folders, reached through a
// page's bridge socket: for tests across restarts and for benchmarks.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "testing/bridge_client.hpp"

namespace vesk::testing {

// The folders of one program: VESK_HOME, XDG_DATA_HOME and a private XDG_RUNTIME_DIR.
struct IdeFolders {
  std::filesystem::path home;
  std::filesystem::path data;
  std::filesystem::path run;
  // Creates the three below `root` (the runtime folder 0700).
  static IdeFolders under(const std::filesystem::path& root);
};

class RunningIde {
 public:
  // Starts `program` with VESK_HEADLESS=1, the folders and `env` (set over this process's
  // environment), standard error appended to `<root of home>/stderr.log`; waits for ui.json and
  // opens the bridge socket. Throws std::runtime_error when the program ends or stays silent.
  RunningIde(const std::filesystem::path& program, const IdeFolders& folders,
             const std::vector<std::pair<std::string, std::string>>& env = {});
  // Kills the program when it still runs.
  ~RunningIde();
  RunningIde(const RunningIde&) = delete;
  RunningIde& operator=(const RunningIde&) = delete;

  // One call: answers the reply object ({"id", "ok", "data" | "error"}). Other frames that
  // arrive first (events, channel messages, binary output frames) go to `on_frame`.
  core::json::Value call(std::string_view command, const std::string& args_json);
  // Reads one frame; `binary` tells its kind.
  std::string read_frame(bool& binary);
  // Sends one text frame without waiting.
  void send(const std::string& frame);

  // Sends `signal` and waits for the process; answers its wait status.
  int stop(int signal);
  pid_t pid() const { return pid_; }
  BridgeClient& client() { return *client_; }

  std::function<void(std::string_view frame, bool binary)> on_frame;

 private:
  pid_t pid_ = -1;
  uint64_t next_id_ = 0;
  std::unique_ptr<BridgeClient> client_;
};

}  // namespace vesk::testing
