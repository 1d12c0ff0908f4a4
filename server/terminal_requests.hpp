// The terminal requests on the host's terminal daemon (folder D = <state folder>/daemon/pty-v1):
// `terminalCreate` reaches the daemon, starting it detached from the session when none serves D
// (or replacing one of another version that holds no sessions); `terminalKill` and
// `terminalList` never start one.
#pragma once

#include <filesystem>

#include "server/request_dispatch.hpp"

namespace vesk::server {

// The daemon release this server starts and expects in D's `version` file.
inline constexpr const char* kDaemonVersion = "0.9.13+stream-backpressure";

class DaemonTerminals final : public HostTerminals {
 public:
  // `program` is this server's executable, started as `program --pty-daemon <folder>`.
  DaemonTerminals(std::filesystem::path folder, std::filesystem::path program)
      : folder_(std::move(folder)), program_(std::move(program)) {}
  core::json::Value create(const rpc::request::TerminalCreate& request) override;
  void kill(const rpc::request::TerminalKill& request) override;
  std::vector<std::string> list() override;

 private:
  // Makes sure a daemon of this version (or one still holding sessions) serves the folder.
  void reach_or_start();
  void start_daemon();
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

// The terminal daemon folder of the home state folder.
std::filesystem::path terminal_daemon_folder();

}  // namespace vesk::server
