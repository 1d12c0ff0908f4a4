// For the link's tests: the Python stand-in for vesk-server (testdata/fake_server.py) as a link's
// child, and a host entry that installs nothing and starts the stand-in.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/remote/host_server_entry.hpp"
#include "testing/eventually.hpp"

namespace vesk::desktop::remote {

inline constexpr const char* kFakeJournal = "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b";

inline core::git::ChildCommand fake_server(const std::string& mode,
                                        const std::string& journal = kFakeJournal) {
  core::git::ChildCommand child;
  child.program = "python3";
  child.args = {VESK_FAKE_SERVER, mode, journal};
  return child;
}

using vesk::testing::eventually;

// An entry whose server is the stand-in, started in the mode `mode` names at each start.
struct FakeHost {
  std::shared_ptr<std::string> mode = std::make_shared<std::string>("normal");
  std::shared_ptr<std::atomic<int>> installs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::vector<std::string>> started = std::make_shared<std::vector<std::string>>();
  HostServerEntry entry{{kFakeJournal, "box", std::nullopt, std::nullopt}};

  FakeHost() {
    entry.install = [installs = installs](const HostServerConfig&) {
      ++*installs;
      return InstallOutcome{InstallKind::Installed, "/home/me/.vesk-server/k/vesk-server"};
    };
    entry.start_command = [mode = mode, started = started](const HostServerConfig&,
                                                           const std::string& path) {
      started->push_back(path);
      return fake_server(*mode);
    };
  }
  std::shared_ptr<Connection> link() {
    std::lock_guard guard(entry.mutex);
    return entry.connection;
  }
};

}  // namespace vesk::desktop::remote
