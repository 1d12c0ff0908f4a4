// Reading a memory or topic file before it is changed: a missing file is the empty text; any
// other failure (a link, a second hard link, not UTF-8, past the limit) stops the change, so a
// file that could not be read is never replaced by one built from nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// The file's text, empty when it does not exist. Throws BotError (FolderAccess).
std::string read_bot_text_or_empty(const HeldFolder& folder, std::string_view name, size_t limit);

}  // namespace vesk::desktop::bots
