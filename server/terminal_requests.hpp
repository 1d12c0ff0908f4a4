// The terminal requests on the host's terminal daemon (folder D = <state folder>/daemon/pty-v1):
// `terminalCreate` reaches the daemon, starting it detached from the session when none serves D
// (or replacing one of another version that holds no sessions); `terminalKill` and
// `terminalList` never start one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "server/request_dispatch.hpp"

namespace vesk::server {

// The daemon release this server starts and expects in D's `version` file.
inline constexpr const char* kDaemonVersion = "0.9.13+stream-backpressure";

// What a new terminal needs to reach the session's running hook hub.
struct HubVariables {
  std::string token;
  std::string socket;  // the hub socket's path as text
};

class DaemonTerminals final : public HostTerminals {
 public:
  // `program` is this server's executable, started as `program --pty-daemon <folder>`. With
  // `hub`, new terminals get VESK_SESSION_ID, VESK_HOOK_TOKEN and VESK_HOOK_SOCKET.
  DaemonTerminals(std::filesystem::path folder, std::filesystem::path program,
                  std::optional<HubVariables> hub = std::nullopt)
      : folder_(std::move(folder)), program_(std::move(program)), hub_(std::move(hub)) {}
  core::json::Value create(const rpc::request::TerminalCreate& request) override;
  void kill(const rpc::request::TerminalKill& request) override;
  std::vector<std::string> list() override;

 private:
  // Makes sure a daemon of this version (or one still holding sessions) serves the folder.
  void reach_or_start();
  void start_daemon();
  std::filesystem::path folder_;
  std::filesystem::path program_;
  std::optional<HubVariables> hub_;
};

// The terminal daemon folder of the home state folder.
std::filesystem::path terminal_daemon_folder();

}  // namespace vesk::server
