// Names the calling thread. Linux keeps 15 bytes of a name; longer names are cut at 15 bytes.
#pragma once

#include <string_view>

namespace vesk::pty_daemon {

void name_this_thread(std::string_view name);

}  // namespace vesk::pty_daemon
