#include "desktop/remote/host_setup.hpp"

#include <memory>

#include "core/fs/lossy_utf8.hpp"
#include "desktop/remote/host_setup_report.hpp"
#include "desktop/remote/host_setup_script.hpp"
#include "desktop/remote/remote_command.hpp"
#include "desktop/remote/ssh_command.hpp"
#include "desktop/remote/ssh_failure.hpp"

namespace vesk::desktop::remote {

namespace {

std::atomic<bool> host_install_taken{false};

void check_package_list(const std::vector<HostSetupPackage>& packages) {
  if (!is_valid_package_list(packages)) throw SshFailure(std::string(kChooseToolsText));
}

}  // namespace

std::optional<HostInstallGuard> HostInstallGuard::take() {
  bool expected = false;
  if (!host_install_taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    return std::nullopt;
  }
  return HostInstallGuard();
}

HostInstallGuard::~HostInstallGuard() {
  if (held_) host_install_taken.store(false, std::memory_order_release);
}

HostSetupReport run_host_setup_script(std::string_view alias,
                                      const std::vector<HostSetupPackage>& packages,
                                      std::chrono::milliseconds timeout) {
  core::git::ChildCommand command = ssh_command(alias);
  append_args(command, setup_tail(alias, host_setup_remote_command(packages)));
  RemoteCommandOutput output;
  try {
    output =
        run_remote_workspace_command(std::move(command), std::string(host_setup_script()), timeout);
  } catch (const SshFailure&) {
    // Why the run broke off (start, limits, time-out) is of no use to the user: a new check is.
    throw SshFailure("Host setup could not finish. Check again before retrying.");
  }
  if (output.exit_code != 0) {
    throw SshFailure(describe_ssh_failure(core::fs::to_lossy_utf8(output.err),
                                          exit_status_text(output.exit_code)));
  }
  std::optional<HostSetupReport> report = parse_host_setup_report(output.out);
  if (!report) throw SshFailure("The SSH host did not return a valid setup report.");
  return *report;
}

HostSetupReport check_host_setup(std::string_view alias) {
  return run_host_setup_script(alias, {}, std::chrono::seconds(20));
}

HostSetupReport install_host_tools(std::string_view alias,
                                   const std::vector<HostSetupPackage>& packages) {
  check_package_list(packages);
  std::optional<HostInstallGuard> guard = HostInstallGuard::take();
  if (!guard) throw SshFailure(std::string(kInstallRunningText));
  return run_host_setup_script(alias, packages, std::chrono::seconds(240));
}

std::pair<std::string, std::vector<std::string>> open_host_setup_terminal(
    std::string_view alias, const std::vector<HostSetupPackage>& packages) {
  check_package_list(packages);
  core::git::ChildCommand command = ssh_command(alias);
  append_args(command, interactive_tail(alias, "exec sh -c " + shell_quote(host_setup_script()) +
                                                   " vesk-setup install_interactive " +
                                                   host_setup_package_words(packages)));
  return {command.program, command.args};
}

std::string open_host_setup_console(RemoteConsoleRegistry& consoles, std::string_view alias,
                                    const std::vector<HostSetupPackage>& packages, uint16_t cols,
                                    uint16_t rows, ConsoleOutput output) {
  auto [program, args] = open_host_setup_terminal(alias, packages);
  std::optional<HostInstallGuard> taken = HostInstallGuard::take();
  if (!taken) throw SshFailure(std::string(kInstallRunningText));
  // The console gives the turn back when it ends, however it ends.
  auto guard = std::make_shared<std::optional<HostInstallGuard>>(std::move(taken));
  return consoles.open("setup:" + std::string(alias), program, args, cols, rows, std::move(output),
                       [guard] { guard->reset(); });
}

}  // namespace vesk::desktop::remote
