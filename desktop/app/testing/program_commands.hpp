// The program's command table over the states its start-up makes, in a temporary home
// (VESK_HOME) and data folder (XDG_DATA_HOME), for tests that call commands as the program
// serves them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "desktop/app/commands.hpp"
#include "desktop/app/startup.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/performance/performance_capture.hpp"

namespace vesk::desktop::app::program_testing {

class ProgramCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-program-commands-XXXXXX";
    root_ = mkdtemp(pattern);
    ::setenv("VESK_HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    harness_.manage(std::make_shared<performance::PerformanceCapture>());
    setup(harness_.app());
  }
  // The program's background work (its pool's tasks, its states' threads) ends with the harness,
  // before its home goes: a task still writing there would leave the folder not empty.
  void TearDown() override {
    owned_.reset();
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_;
  std::unique_ptr<ipc::testing::CommandHarness> owned_ =
      std::make_unique<ipc::testing::CommandHarness>(build_command_table());
  ipc::testing::CommandHarness& harness_ = *owned_;
};

}  // namespace vesk::desktop::app::program_testing
