// Checking a host's git and GitHub CLI over SSH, and installing the missing ones: unattended
// (when no password is needed) or in a terminal where sudo may ask for one. Each check or
// install is one ssh run of the setup script; nothing else is kept.
//
// Failures are SshFailure with the sentence the user sees.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/remote/host_setup_records.hpp"
#include "desktop/remote/remote_console.hpp"

namespace vesk::desktop::remote {

// Runs the script on the host named by `alias`: a check for an empty list, else an unattended
// install of the packages.
HostSetupReport run_host_setup_script(std::string_view alias,
                                      const std::vector<HostSetupPackage>& packages,
                                      std::chrono::milliseconds timeout);

// The check, 20 seconds at most.
HostSetupReport check_host_setup(std::string_view alias);

// The unattended install, 240 seconds at most, holding the host install guard.
HostSetupReport install_host_tools(std::string_view alias,
                                   const std::vector<HostSetupPackage>& packages);

// The program and arguments of the interactive install, for a terminal: ssh with a terminal on
// the host, running the script through `sh -c`.
std::pair<std::string, std::vector<std::string>> open_host_setup_terminal(
    std::string_view alias, const std::vector<HostSetupPackage>& packages);

// The interactive install in an SSH console keyed "setup:<alias>", holding the host install guard
// until the console ends: the console's session ID. Throws SshFailure (the package list, another
// installation running) or RemoteTerminalError.
std::string open_host_setup_console(RemoteConsoleRegistry& consoles, std::string_view alias,
                                    const std::vector<HostSetupPackage>& packages, uint16_t cols,
                                    uint16_t rows, ConsoleOutput output);

// At most one host installation, unattended or interactive, runs at a time in the program.
// Holding a HostInstallGuard is holding the one turn; it is given back when the guard goes.
class HostInstallGuard {
 public:
  // The turn, or none while another installation holds it.
  static std::optional<HostInstallGuard> take();
  HostInstallGuard(HostInstallGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  HostInstallGuard& operator=(HostInstallGuard&&) = delete;
  HostInstallGuard(const HostInstallGuard&) = delete;
  ~HostInstallGuard();

 private:
  HostInstallGuard() : held_(true) {}
  bool held_;
};

inline constexpr std::string_view kChooseToolsText = "Choose the tools to install first.";
inline constexpr std::string_view kInstallRunningText =
    "Another host installation is still running.";

}  // namespace vesk::desktop::remote
