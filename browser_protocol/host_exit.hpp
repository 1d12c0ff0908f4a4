// How vesk-browser-host ends, before it connects, when it finds no Chromium: the exit code the
// desktop sees in the launch failure, and the reason the desktop gives for the failed engine.
#pragma once

#include <string_view>

namespace vesk::browser_protocol {

inline constexpr int kChromiumMissingExit = 3;
inline constexpr std::string_view kChromiumMissing =
    "Chromium was not found; install the chromium package";

}  // namespace vesk::browser_protocol
