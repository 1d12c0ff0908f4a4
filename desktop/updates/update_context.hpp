// What the update commands need besides the service: how to check, where this copy lives and the
// key that verifies packages.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/updates/update_check.hpp"

namespace vesk::desktop::updates {

struct UpdateContext {
  CheckSetup check;
  std::optional<std::filesystem::path> root;            // R of a copy that can replace itself
  std::optional<std::filesystem::path> running_folder;  // R/versions/<running version>
  std::string pubkey;                                   // Base64 of the minisign public key file
  std::unique_ptr<UpdateCheckLoop> loop;
};

}  // namespace vesk::desktop::updates
