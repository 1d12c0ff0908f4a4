// A desktop's side of a vesk-server session for tests: starts the program with its standard
// streams on pipes (standard error to a file), a private HOME and journal folder of its own, and
// speaks frames with it, numbering what it sends.
//
//   ServerClient server(program);
//   auto journal = server.handshake();
//   auto reply = server.call(rpc::request::Worktree{checkout, rpc::operation::Status{}});
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/uuid.hpp"
#include "rpc/frame.hpp"
#include "rpc/message.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::testing {

// The checkout of the repository at `root` as the host's inspection reports it: canonical root,
// common git folder and that folder's identity.
rpc::RemoteCheckout remote_checkout_of(const std::filesystem::path& root);

// The folders a server runs with: HOME (with a git identity in its .gitconfig), the journal
// folder (0700) and a folder for fake programs placed first on PATH.
class ServerHome {
 public:
  ServerHome();
  // With `home` (an existing folder, e.g. the one holding a test's repositories) as HOME.
  explicit ServerHome(std::filesystem::path home);
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& state_dir() const { return state_; }
  const std::filesystem::path& bin() const { return bin_; }
  // Writes an executable shell script `name` into bin().
  void add_program(const std::string& name, const std::string& script) const;

 private:
  TempDir temp_;
  std::filesystem::path home_;
  std::filesystem::path state_;
  std::filesystem::path bin_;
};

class ServerClient {
 public:
  // Starts `program` with `args` (default: --stdio) in the folders of `home`, its environment
  // holding `extra_env` ("NAME=value" entries) as well.
  ServerClient(const std::filesystem::path& program, const ServerHome& home,
               std::vector<std::string> args = {"--stdio"},
               std::vector<std::string> extra_env = {});
  ~ServerClient();
  ServerClient(const ServerClient&) = delete;
  ServerClient& operator=(const ServerClient&) = delete;

  // Sends hello, returns the journal the server's hello names.
  core::json::Uuid handshake();

  void send_bytes(const std::string& bytes);
  void send_frame(const rpc::Frame& frame);
  // Sends on `channel` with the next seq and the last seq received as ack.
  void send(uint32_t channel, rpc::Message body);
  // The next frame; none at the end of the server's output. Records its seq for acks.
  std::optional<rpc::Frame> read();
  // Sends a request on a fresh channel and reads until its response.
  rpc::ResponseResult call(const rpc::Request& request,
                           core::json::Uuid id = core::json::Uuid::v4());
  // Sends the acknowledgement of everything received so far (a ping on channel 0).
  void acknowledge();

  // Until released, frames carry the ack of this moment: replies received meanwhile stay
  // unacknowledged.
  void hold_acks() { held_ack_ = received_; }
  void release_acks() { held_ack_.reset(); }
  // Everything the server still writes to its standard output, until it closes it.
  std::string read_rest();

  void close_input();
  // Waits for the process; its exit code (128 + signal when killed).
  int wait();
  void kill_hard();
  std::string stderr_text() const;

  uint64_t sent_seq() const { return sent_; }
  uint64_t received_seq() const { return received_; }
  uint32_t next_channel() { return ++channel_; }

 private:
  bool read_exact(char* out, size_t size);
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::optional<int> status_;
  std::filesystem::path stderr_path_;
  TempDir scratch_;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  uint32_t channel_ = 0;
  std::optional<uint64_t> held_ack_;
  std::string body_;  // the frame being read, kept so that large frames reuse its room
};

}  // namespace vesk::testing
