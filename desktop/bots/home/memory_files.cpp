#include "desktop/bots/home/memory_files.hpp"

#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

std::string read_bot_text_or_empty(const HeldFolder& folder, std::string_view name, size_t limit) {
  try {
    return read_text_no_follow(folder, name, limit);
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::NotFound) return {};
    throw BotError::folder_access(ipc::error_message(e));
  }
}

}  // namespace vesk::desktop::bots
