#include "server/server_main.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/run_daemon.hpp"
#include "server/host/host_git.hpp"
#include "server/host_hub.hpp"
#include "server/managed_checkouts.hpp"
#include "server/relay_modes.hpp"
#include "server/request_journal.hpp"
#include "server/stdio_session.hpp"
#include "server/terminal_requests.hpp"

namespace vesk::server {
namespace fs = std::filesystem;

namespace {

constexpr int kStdin = 0;
constexpr int kStdout = 1;

int usage() {
  std::fprintf(stderr, "%s\n", std::string(kUsageLine).c_str());
  return 1;
}

// The hub folder of a session: `h-<host id as 32 hex digits>` in the state folder, or the
// journal's folder without a host ID. Throws rpc::FrameError.
fs::path hub_folder(std::optional<std::string_view> host_id, const RequestJournal& journal) {
  if (!host_id) return journal.folder;
  core::json::Uuid id;
  std::string failure;
  if (!core::json::Uuid::parse(*host_id, id, failure)) throw rpc::FrameError::invalid();
  std::string plain = id.to_string();
  std::erase(plain, '-');
  return default_state_dir() / ("h-" + plain);
}

// The session mode; throws rpc::FrameError when the session fails.
void run_session(std::optional<std::string_view> host_id) {
  // The login environment's git and gh steering reaches nothing the session starts (git, gh,
  // drafting agents, terminals), whatever line started the server. No thread runs yet.
  for (const std::string& name : host::kSteeringVariables) ::unsetenv(name.c_str());
  ::signal(SIGPIPE, SIG_IGN);
  widen_output_pipe(kStdout);
  FrameReader input(kStdin);
  std::optional<rpc::Frame> first = input.read_frame();
  if (!first) throw rpc::FrameError::invalid();
  std::optional<core::json::Uuid> named;
  try {
    named = rpc::check_hello(std::move(*first));
  } catch (const rpc::FrameError&) {
    write_raw_frame(kStdout, rpc::Frame{0, 0, 0, rpc::message::Hello{rpc::kProtocolVersion, {}}});
    throw;
  }
  if (named) throw rpc::FrameError::invalid();
  RequestJournal journal;
  try {
    journal = open_request_journal();
  } catch (const StateFolderError& error) {
    throw rpc::FrameError::stream(error.what());
  }
  write_raw_frame(kStdout,
                  rpc::Frame{0, 0, 0, rpc::message::Hello{rpc::kProtocolVersion, journal.id}});
  const fs::path hub = hub_folder(host_id, journal);
  try {
    ensure_private_dir(hub);
  } catch (const StateFolderError& error) {
    throw rpc::FrameError::stream(error.what());
  }

  auto output = std::make_shared<SessionOutput>(kStdout);
  const std::shared_ptr<HookHub> hook_hub = run_hook_listener(hub, output);
  std::optional<HubVariables> hub_variables;
  if (hook_hub->running()) {
    hub_variables =
        HubVariables{hook_hub->token(), core::fs::to_lossy_utf8(hook_hub->socket_path().native())};
  }

  ManagedCheckouts checkouts;
  std::error_code no_self;
  DaemonTerminals terminals(terminal_daemon_folder(), fs::read_symlink("/proc/self/exe", no_self),
                            hub_variables);
  RequestHost host{checkouts, terminals, hook_hub};
  HostStreams streams(terminal_daemon_folder(), hook_hub.get());
  SessionParts parts{output, journal, host, streams};
  run_stdio_session(input, parts);
}

}  // namespace

int server_main(std::span<const std::string_view> args) {
  if (!args.empty() &&
      (args[0] == "--cli" || args[0] == "--agent-hook" || args[0] == "--agent-gate")) {
    const std::vector<std::string> words(args.begin(), args.end());
    return run_relay_mode(words);
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("vesk-server %s\n", std::string(kServerVersion).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!args.empty() && args[0] == "--stdio" && args.size() <= 2) {
    try {
      run_session(args.size() == 2 ? std::optional(args[1]) : std::nullopt);
      return 0;
    } catch (const std::exception& error) {
      // Whole: the reader's text may quote a NUL.
      const std::string text = core::error_message(error);
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fputc('\n', stderr);
      return 1;
    }
  }
  if (args.size() == 2 && args[0] == "--pty-daemon") {
    // The host's daemon mode says why it failed.
    try {
      pty_daemon::run_terminal_daemon(fs::path(std::string(args[1])),
                                      pty_daemon::host_daemon_options());
      return 0;
    } catch (const pty_daemon::DaemonError& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  return usage();
}

}  // namespace vesk::server
