// Hands a file to the desktop's handler for its type (`xdg-open`), without waiting for it.
#pragma once

#include <filesystem>

namespace vesk::desktop::config {

// Starts `xdg-open` with the path as its one argument, detached from this process, with standard
// input from /dev/null. Returns once the program has started; throws std::system_error when it
// cannot be found or started.
void open_with_default_app(const std::filesystem::path& path);

}  // namespace vesk::desktop::config
