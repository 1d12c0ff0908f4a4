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
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::testing {

class LoopbackSshd {
 public:
  // A running sshd, or nothing when it cannot run here (not installed, refused to start);
  // `why` then says why, for the test's skip message.
  static std::unique_ptr<LoopbackSshd> start(std::string* why = nullptr);
  ~LoopbackSshd();
  LoopbackSshd(const LoopbackSshd&) = delete;
  LoopbackSshd& operator=(const LoopbackSshd&) = delete;

  uint16_t port() const { return port_; }
  const std::filesystem::path& client_config() const { return client_config_; }
  const std::filesystem::path& wrapper_dir() const { return wrapper_dir_; }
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
};

// PATH with `folder` put first, for a child's environment.
std::string path_with_first(const std::filesystem::path& folder);

}  // namespace vesk::testing
