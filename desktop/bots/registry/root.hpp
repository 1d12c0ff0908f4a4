// The bots root folder, `<home>/bots`, registered as state for the commands that read beside it.
#pragma once

#include <filesystem>

namespace vesk::desktop::bots {

struct BotsRoot {
  std::filesystem::path path;
};

inline BotsRoot bots_root_of(const std::filesystem::path& home) {
  return BotsRoot{home / "bots"};
}

}  // namespace vesk::desktop::bots
