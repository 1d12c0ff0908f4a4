// For tests that reach a host through the loopback sshd: logins get the test's own HOME,
// XDG_RUNTIME_DIR and a bin folder first on PATH, and the desktop's `ssh` counts its runs.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "testing/child_processes.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {

inline void write_program(const std::filesystem::path& path, const std::string& script) {
  testing::write_file(path, "#!/bin/sh\n" + script);
  ::chmod(path.c_str(), 0755);
}

// A host reached through the loopback sshd whose logins get this test's HOME, XDG_RUNTIME_DIR
// and a bin folder first on PATH; the desktop's `ssh` counts its runs.
class Host {
 public:
  explicit Host(bool with_home = true, std::string client_blocks = {}) {
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    testing::LoopbackSshdOptions options;
    options.login_environment = {{"HOME", with_home ? home_.native() : ""},
                                 {"PATH", bin_.native() + ":/usr/bin:/bin"}};
    if (with_home) options.login_environment.emplace_back("XDG_RUNTIME_DIR", runtime_.native());
    options.client_host_blocks = std::move(client_blocks);
    sshd_ = testing::LoopbackSshd::start(&why_, options);
    if (!sshd_) return;
    const std::filesystem::path client = dir_.path() / "client";
    std::filesystem::create_directories(client);
    write_program(client / "ssh", "echo run >> '" + runs_.native() + "'\nexec '" +
                                      (sshd_->wrapper_dir() / "ssh").native() + "' \"$@\"\n");
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", testing::path_with_first(client).c_str(), 1);
  }
  ~Host() {
    if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
  }

  bool ready() const { return sshd_ != nullptr; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& bin() const { return bin_; }
  const std::filesystem::path& runtime() const { return runtime_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  testing::LoopbackSshd& sshd() { return *sshd_; }
  // ssh runs since the last call.
  int take_runs() {
    std::error_code error;
    if (!std::filesystem::exists(runs_, error)) return 0;
    const std::string text = testing::read_file(runs_);
    std::filesystem::remove(runs_);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

 private:
  testing::TempDir dir_;
  std::filesystem::path home_ = dir_.path() / "home";
  std::filesystem::path bin_ = dir_.path() / "bin";
  std::filesystem::path runtime_ = dir_.path() / "run";
  std::filesystem::path runs_ = dir_.path() / "ssh-runs";
  std::unique_ptr<testing::LoopbackSshd> sshd_;
  std::string why_;
  std::string old_path_;
};

#define REQUIRE_HOST(host) \
  if (!(host).ready()) GTEST_SKIP() << (host).why()

// The parent of `pid` as /proc tells it, or -1.
inline pid_t parent_of(pid_t pid) {
  const std::string text = vesk::testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  // After the name in parentheses (which may hold anything): the state, then the parent.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return fields ? parent : -1;
}

// Whether `pid` descends from this test process.
inline bool descends_from_this_process(pid_t pid) {
  const pid_t self = ::getpid();
  for (pid_t at = parent_of(pid); at > 1; at = parent_of(at)) {
    if (at == self) return true;
  }
  return false;
}

// The pid of the ssh child that runs the server for `host_id`, or -1. Only this test's own
// processes count: tests that run at the same time never find each other's.
inline pid_t ssh_child_for(const std::string& host_id) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().native();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = vesk::testing::read_proc_file(entry.path() / "cmdline");
    const std::string program = text.substr(0, text.find('\0'));
    if (!program.ends_with("/ssh") || text.find("--stdio '" + host_id + "'") == std::string::npos) {
      continue;
    }
    const auto pid = static_cast<pid_t>(std::stoi(name));
    if (descends_from_this_process(pid)) return pid;
  }
  return -1;
}

}  // namespace vesk::desktop::remote
