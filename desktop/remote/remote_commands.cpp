#include "desktop/remote/remote_commands.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/host_setup.hpp"
#include "desktop/remote/remote_console.hpp"
#include "desktop/remote/remote_terminal_event.hpp"
#include "desktop/remote/sentence_body.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/remote/server_connection_error.hpp"
#include "desktop/remote/ssh_command.hpp"
#include "desktop/remote/ssh_failure.hpp"
#include "rpc/operation.hpp"

namespace vesk::desktop::remote {

using ipc::Channel;
using ipc::State;

namespace {

// Runs a command body: console, host, ssh, server and worktree failures reject the call with
// their sentence (sentence_body.hpp).
template <class Body>
auto console_body(Body body) -> decltype(body()) {
  return sentence_body<RemoteTerminalError, RemoteRegistryError, SshFailure, ServerConnectionError,
                       worktrees::TargetError>(std::move(body));
}

ConsoleOutput to_channel(const Channel<RemoteTerminalEvent>& channel) {
  return [channel](const RemoteTerminalEvent& event) { return channel.send(event); };
}

}  // namespace

void register_remote_commands(ipc::CommandTable& table) {
  table.add("remote_host_terminal_open", {"state", "host_id", "cols", "rows", "on_output"},
            " Opens a login shell on the host in an SSH console: its session ID.",
            [](State<RemoteState> state, std::string host_id, uint16_t cols, uint16_t rows,
               Channel<RemoteTerminalEvent> on_output) {
              return console_body([&] {
                std::lock_guard held(state->registry_lock);
                const RemoteHost host = state->registry.get_remote_host(host_id);
                const auto [program, args] = console_command(host.alias, host.id);
                return state->consoles.open("host:" + host_id, program, args, cols, rows,
                                            to_channel(on_output));
              });
            });
  table.add("remote_host_setup_open_install",
            {"state", "alias", "packages", "cols", "rows", "on_output"},
            " Installs the tools on the host in an SSH console, where sudo may ask for the "
            "password: its session ID.",
            [](State<RemoteState> state, std::string alias, std::vector<HostSetupPackage> packages,
               uint16_t cols, uint16_t rows, Channel<RemoteTerminalEvent> on_output) {
              return console_body([&] {
                return open_host_setup_console(state->consoles, alias, packages, cols, rows,
                                               to_channel(on_output));
              });
            });
  table.add("remote_terminal_write", {"state", "session_id", "data"},
            " Sends input to an SSH console.",
            [](State<RemoteState> state, std::string session_id, std::string data) {
              console_body([&] { state->consoles.write(session_id, data); });
            });
  table.add("remote_terminal_resize", {"state", "session_id", "cols", "rows"},
            " Changes an SSH console's size.",
            [](State<RemoteState> state, std::string session_id, uint16_t cols, uint16_t rows) {
              console_body([&] { state->consoles.resize(session_id, cols, rows); });
            });
  table.add("remote_terminal_close", {"state", "session_id"},
            " Ends an SSH console; no exit is sent.",
            [](State<RemoteState> state, std::string session_id) {
              console_body([&] { state->consoles.close(session_id); });
            });
  table.add("remote_terminal_ack", {"state", "session_id", "seq"},
            " Acknowledges an SSH console's output up to `seq`.",
            [](State<RemoteState> state, std::string session_id, uint32_t seq) {
              console_body([&] { state->consoles.ack(session_id, seq); });
            });
  table.add("remote_worktree_ports", {"state", "worktree_path"},
            " The ports that the processes of a remote worktree listen on.",
            [](State<RemoteState> state, std::string worktree_path) {
              return console_body([&] {
                worktrees::WorktreeTarget target = worktrees::resolve_remote_worktree(
                    state.object.get(), worktree_path, worktrees::kSshWorktreesUnavailable);
                const auto* remote = std::get_if<worktrees::RemoteWorktree>(&target);
                if (remote == nullptr) throw ipc::TextError("This worktree is not on an SSH host");
                const core::json::Value answer = call_server_value(
                    *remote->server,
                    rpc::request::Worktree{remote->checkout, rpc::operation::Ports{}});
                try {
                  return rpc::read_result<rpc::operation::Ports>(answer);
                } catch (const core::json::Error& error) {
                  throw ServerConnectionError::invalid_response(error.message());
                }
              });
            });
}

}  // namespace vesk::desktop::remote
