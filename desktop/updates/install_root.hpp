// Whether this copy can replace itself. It can when it runs as `R/current/bin/vesk_ide`, where
// `R/current` links to `versions/<version>`, `R` and `R/versions` belong to the user and are not
// writable by group or others, and a verification key exists. Copies under /usr or in a build tree
// are updated the way they were installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::desktop::updates {

struct InstallRootCheck {
  std::optional<std::filesystem::path> root;  // R when this copy can replace itself
  std::string reason;                         // why not, otherwise
};

// `executable` is the real path of the running program (/proc/self/exe).
InstallRootCheck find_install_root(const std::filesystem::path& executable, bool key_exists);

}  // namespace vesk::desktop::updates
