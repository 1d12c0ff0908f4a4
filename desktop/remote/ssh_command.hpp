// The base of every OpenSSH child the desktop starts: a plain host alias, 21 options that pin the
// client to a non-interactive configuration (no prompts, forwarding, multiplexing or local
// commands) ahead of the user's own configuration, a cleaned environment, standard input from
// /dev/null and a session of its own (no terminal to prompt on). Each use appends its tail, which
// ends with "--" and the alias; the user's configuration maps the alias to host, user, port, key.
//
//   auto child = ssh_command(alias);                    // or SshFailure with the alias sentence
//   append_args(child, connection_check_tail(alias));
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/git/child_environment.hpp"
#include "core/git/child_process.hpp"

namespace vesk::desktop::remote {

// The names an ssh child may inherit from the desktop, in order.
inline constexpr std::array<std::string_view, 19> kPlainEnvironment = {
    "HOME",         "PATH",     "USER",          "LOGNAME", "USERPROFILE",
    "HOMEDRIVE",    "HOMEPATH", "SYSTEMROOT",    "WINDIR",  "PROGRAMDATA",
    "LOCALAPPDATA", "APPDATA",  "SSH_AUTH_SOCK", "TMP",     "TEMP",
    "TMPDIR",       "LANG",     "LC_ALL",        "LC_CTYPE"};
// The names an ssh child in a pseudo-terminal may inherit: the plain list without the two
// application-data folders.
inline constexpr std::array<std::string_view, 17> kTerminalEnvironment = {
    "HOME",     "PATH",       "USER",   "LOGNAME",     "USERPROFILE",   "HOMEDRIVE",
    "HOMEPATH", "SYSTEMROOT", "WINDIR", "PROGRAMDATA", "SSH_AUTH_SOCK", "TMP",
    "TEMP",     "TMPDIR",     "LANG",   "LC_ALL",      "LC_CTYPE"};

inline constexpr std::array<std::string_view, 21> kBaseOptions = {
    "BatchMode=yes",
    "StrictHostKeyChecking=yes",
    "UpdateHostKeys=no",
    "NumberOfPasswordPrompts=0",
    "ForwardAgent=no",
    "ForwardX11=no",
    "GSSAPIDelegateCredentials=no",
    "PermitLocalCommand=no",
    "RemoteCommand=none",
    "ControlMaster=no",
    "ControlPath=none",
    // An older client that does not know the next option skips it instead of failing.
    "IgnoreUnknown=ForkAfterAuthentication",
    "ForkAfterAuthentication=no",
    "GatewayPorts=no",
    "Tunnel=no",
    "RequestTTY=no",
    "EscapeChar=none",
    "ConnectionAttempts=1",
    "ConnectTimeout=6",
    "ServerAliveInterval=10",
    "ServerAliveCountMax=2",
};

inline constexpr std::string_view kAliasSentence =
    "Enter a plain SSH host alias (letters, digits, dots, underscores or hyphens)";

// 1 to 253 ASCII bytes: a letter or digit first, then letters, digits, ".", "_" or "-".
bool is_valid_ssh_alias(std::string_view alias);

// One literal word for a POSIX shell: single quotes around it, each single quote inside written
// as '"'"'.
std::string shell_quote(std::string_view word);

// The base command for `alias`. Throws SshFailure (the alias sentence) for an alias that breaks
// the rule.
core::git::ChildCommand ssh_command(std::string_view alias);

void append_args(core::git::ChildCommand& child, const std::vector<std::string>& args);

// The tails of each use, after the base options; the last element is the remote command.
std::vector<std::string> connection_check_tail(std::string_view alias);
std::vector<std::string> server_tail(std::string_view alias, std::string remote_command);
std::vector<std::string> setup_tail(std::string_view alias, std::string remote_command);
std::vector<std::string> interactive_tail(std::string_view alias, std::string remote_command);

// The login shell a console runs on the host, started in the home folder.
inline constexpr std::string_view kConsoleRemoteCommand =
    R"(cd "$HOME" || exit 1; exec "${SHELL:-/bin/sh}" -l)";

// The program and arguments of an SSH console for the host. Throws SshFailure: "Invalid SSH
// host" for a host ID that is not a UUID, or the alias sentence. Its environment comes from
// `apply_console_environment`.
std::pair<std::string, std::vector<std::string>> console_command(std::string_view alias,
                                                                 std::string_view host_id);

// The environment of an ssh child in a pseudo-terminal, from the block the terminal starts with:
// the program-wide child edits, then only the terminal list's names, SSH_ASKPASS_REQUIRE "never"
// and TERM "xterm-256color".
void apply_console_environment(core::git::EnvironmentBlock& block);

// Runs `true` on the host (12 seconds at most); nothing when the connection works, else the
// sentence that says why.
std::optional<std::string> check_ssh_connection(std::string_view alias);

// "exit code: N", or with the highest bit set "exit code: 0x" and eight lowercase hex digits.
std::string exit_status_text(int code);

// The user's sentence for a failed ssh run from its error output and exit status text.
std::string describe_ssh_failure(std::string_view error_output, std::string_view status_text);

}  // namespace vesk::desktop::remote
