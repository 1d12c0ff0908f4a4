// A terminal that lives in the terminal daemon of a host, reached through the host's vesk-server
// link: the desktop side asks the server to create (or finds) the session, then one pump thread
// keeps it attached to a stream of the link. The pump attaches with the number of the last output
// it delivered, so the server replays only what is missing; it re-attaches after a gap in the
// numbering or a lost link, flushes the input typed while detached, and ends the terminal on the
// server's exit or error. Agent hooks and tool calls of the terminal's own session go to the hook
// hub; tool calls are answered on the stream.
//
//   auto pid = create_remote_terminal(*entry, "s1", "/home/me/repo", 80, 24);
//   auto pty = start_remote_pty("s1", entry, hub, 80, 24, pid);
//   pty->write("ls\r");
//   char buffer[4096];
//   while (size_t n = pty->read(buffer, sizeof buffer)) show(buffer, n);
//   int32_t code = pty->wait_exit();
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/agents/hook_hub.hpp"
#include "desktop/remote/host_server_entry.hpp"

namespace vesk::desktop::remote {

inline constexpr size_t kRemoteOutputChunks = 32;
inline constexpr size_t kRemoteStreamEvents = 32;
inline constexpr uint32_t kMaxRemoteToolCalls = 8;
inline constexpr std::string_view kRemotePtyLogTarget = "vesk_ide_lib::terminal::remote_pty";
inline constexpr std::string_view kRemoteTerminalEnded = "the remote terminal has ended";
inline constexpr std::string_view kRemoteTerminalNoExitCode =
    "the remote terminal ended without an exit code";

// Asks the host to start a terminal session in `cwd` with its default shell. The answer's process
// ID, none when the host already had the session. Throws ServerConnectionError.
std::optional<uint32_t> create_remote_terminal(HostServerEntry& entry, const std::string& session,
                                               const std::string& cwd, uint16_t cols,
                                               uint16_t rows);
// The sessions the host's daemon keeps. Throws ServerConnectionError.
std::vector<std::string> list_remote_terminals(HostServerEntry& entry);
// Checks that the host still keeps `session`: throws std::runtime_error "no session <id>"
// otherwise, ServerConnectionError when the call fails.
void find_remote_terminal(HostServerEntry& entry, const std::string& session);
// Ends the host's session. Throws ServerConnectionError.
void end_remote_terminal(HostServerEntry& entry, const std::string& session);
// The same, failures ignored.
void kill_remote_terminal(HostServerEntry& entry, const std::string& session) noexcept;

struct RemotePtyState;

// One piece of a remote session's output: text, or a whole screen (after a reset once output was
// shown) that replaces what was shown.
struct RemotePiece {
  std::string text;
  bool screen = false;
};

// The pseudo-terminal of one remote session. Failures throw std::runtime_error whose text is the
// cause. Destroying it lets go of the output and stops the pump (the host's session keeps running
// unless it was killed).
class RemotePty {
 public:
  RemotePty(std::shared_ptr<RemotePtyState> state, std::thread pump);
  ~RemotePty();
  RemotePty(const RemotePty&) = delete;
  RemotePty& operator=(const RemotePty&) = delete;

  std::optional<uint32_t> pid() const;
  // Sends input as text: a sequence the bytes end inside of waits for the next write; bytes that
  // are not UTF-8 fail with nothing sent. Typed while detached, it is sent after the next attach.
  void write(std::string_view bytes);
  void resize(uint16_t cols, uint16_t rows);
  std::pair<uint16_t, uint16_t> size() const;  // cols, rows
  // Ends the host's session, at once or right after the next attach.
  void kill();
  // Fills `buffer` with output, screens as text; 0 at the end of the output.
  size_t read(char* buffer, size_t capacity);
  // The next whole piece of output; none at the end. Not mixed with `read`.
  std::optional<RemotePiece> next_piece();
  // Lets go of the output and stops the pump; the host's session keeps running.
  void release();
  // Waits for the exit: its code (a negative one counts as 1). Throws std::runtime_error when the
  // terminal ended without one.
  int32_t wait_exit();
  bool ended() const;

 private:
  std::shared_ptr<RemotePtyState> state_;
  std::thread pump_;
  std::string chunk_;
  size_t position_ = 0;
};

// Starts the pump thread "remote-pty-<session>". `hub` may be null (agent events are dropped and
// tool calls answered as failed). Throws std::runtime_error when the thread cannot start.
std::unique_ptr<RemotePty> start_remote_pty(const std::string& session,
                                            std::shared_ptr<HostServerEntry> entry,
                                            std::shared_ptr<core::agents::HubState> hub,
                                            uint16_t cols, uint16_t rows,
                                            std::optional<uint32_t> pid);

}  // namespace vesk::desktop::remote
