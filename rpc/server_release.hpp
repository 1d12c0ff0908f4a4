// The release of vesk-server that this build carries: what `vesk-server --version` prints after
// "vesk-server ", and what the desktop's installer expects of a copy on a host.
#pragma once

#include <string_view>

namespace vesk::rpc {

inline constexpr std::string_view kServerRelease = "0.9.13";

}  // namespace vesk::rpc
