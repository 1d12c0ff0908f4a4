// A real sshd on 127.0.0.1 for tests that go through SSH: a free port, temporary host and user
// keys, the host key already trusted, key login for the user running the test (root or not).
//
// ssh reads ~/.ssh from the password database's home, not from $HOME, so a test never relies on
// the account's own files: `client_config()` is a complete client configuration, and
// `wrapper_dir()` holds an `ssh` that adds "-F <client config>", to put first on PATH for
// programs (git) that start `ssh` by name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::testing {

struct LoopbackSshdOptions {
  // Set in every login's environment (HOME, PATH, XDG_RUNTIME_DIR...), so that what a test runs
  // on the "host" stays inside its own folders; the account's home is never used. Values must
  // not hold spaces or quotes.
  std::vector<std::pair<std::string, std::string>> login_environment;
  // Client configuration put before the fixture's own "Host *" block, e.g. a `Host` block with
  // another known_hosts file; the first value ssh obtains for an option wins.
  std::string client_host_blocks;
};

class LoopbackSshd {
 public:
  // A running sshd, or nothing when it cannot run here (not installed, refused to start);
  // `why` then says why, for the test's skip message.
  static std::unique_ptr<LoopbackSshd> start(std::string* why = nullptr,
                                             const LoopbackSshdOptions& options = {});
  ~LoopbackSshd();
  LoopbackSshd(const LoopbackSshd&) = delete;
  LoopbackSshd& operator=(const LoopbackSshd&) = delete;

  uint16_t port() const { return port_; }
  const std::filesystem::path& client_config() const { return client_config_; }
  const std::filesystem::path& wrapper_dir() const { return wrapper_dir_; }
  // The line that trusts this server's host key, as the client's known_hosts holds it.
  const std::string& known_hosts_line() const { return known_hosts_line_; }
  // "ssh://127.0.0.1:<port>" followed by `absolute_path`.
  std::string url(const std::filesystem::path& absolute_path) const;
  // The client command that reaches the server: ssh -F <config> -p <port> 127.0.0.1.
  std::vector<std::string> ssh_command() const;

 private:
  LoopbackSshd() = default;
  TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::filesystem::path client_config_;
  std::filesystem::path wrapper_dir_;
  std::string known_hosts_line_;
};

// PATH with `folder` put first, for a child's environment.
std::string path_with_first(const std::filesystem::path& folder);

}  // namespace vesk::testing
