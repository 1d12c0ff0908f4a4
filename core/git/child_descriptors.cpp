#include "core/git/child_descriptors.hpp"

#include <unistd.h>

namespace vesk::core::git {

void keep_only_standard_streams(posix_spawn_file_actions_t& actions) {
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

}  // namespace vesk::core::git
