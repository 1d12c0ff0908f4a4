// Installing vesk-server on a Linux host over SSH and the command that starts it.
//
// `install_server` asks the host for its platform ("uname -s -m"), picks the matching build from
// the program's resource folder (`remote-server/<target>`), and places it in a private folder on
// the host keyed by release and SHA-256, trying the home, runtime and configured folders in turn:
// a probe run first, and an upload of the bundle only when the probe finds no verified copy. It
// returns the absolute path of the copy that answers `--version` with this build's release.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/child_process.hpp"

namespace vesk::desktop::remote {

enum class InstallKind { Installed, Failed, Unsupported };

// Installed: `text` is the installed path. Failed: the host may work on a later attempt.
// Unsupported: the host cannot run the server as configured. Otherwise `text` is the sentence.
struct InstallOutcome {
  InstallKind kind = InstallKind::Failed;
  std::string text;
};

inline constexpr std::string_view kQuietShellSentence =
    "Vesk Server requires Linux on x86-64 or ARM64. Check that the SSH login shell is quiet.";

// The build for the platform that "uname -s -m" printed (white space around it trimmed), or
// none for another system, another processor, or extra output of the login shell.
std::optional<std::string_view> server_target_for(std::string_view uname_output);

// The installed path in the script's output, or the failed outcome that says why not.
InstallOutcome read_installed_path(std::string_view output);

// The POSIX sh script run with `sh -c` on the host (exit 20: location unusable, 21: no verified
// copy yet, 22: the upload did not match its digest).
std::string_view install_script();

InstallOutcome install_server(std::string_view alias,
                              const std::optional<std::string>& server_directory,
                              const std::optional<std::filesystem::path>& resource_folder);

// The program's resource folder: `../share/vesk` from its own executable.
std::optional<std::filesystem::path> program_resource_folder();

// The ssh child that runs the installed server for the host with `--stdio`, the host's git and
// GitHub CLI steering variables removed. Throws SshFailure for a bad alias.
core::git::ChildCommand server_start_command(std::string_view alias, std::string_view host_id,
                                          std::string_view installed_path);

}  // namespace vesk::desktop::remote
