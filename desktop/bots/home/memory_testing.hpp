// A bots root in a temporary home with the bot `ana` (its folder and `bot.json`), and beside the
// root an outside folder that planted links point at.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/bots/registry/folder.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots::testing {

class MemoryFolder : public ::testing::Test {
 protected:
  MemoryFolder() {
    vesk::testing::write_file(root() / "ana" / "bot.json", "{}");
    vesk::testing::write_file(outside() / "secret.md", "secret\n");
  }
  std::filesystem::path root() const { return home_ / "bots"; }
  std::filesystem::path folder() const { return root() / "ana"; }
  std::filesystem::path outside() const { return home_ / "outside"; }
  HeldFolder ana() const { return open_bot_folder(root(), "ana"); }
  std::string read(const std::filesystem::path& relative) const {
    return vesk::testing::read_file(folder() / relative);
  }
  void write(const std::filesystem::path& relative, std::string_view text) const {
    vesk::testing::write_file(folder() / relative, text);
  }

  vesk::testing::TempDir home_;
};

}  // namespace vesk::desktop::bots::testing
