// The events a page may send through `plugin:event|emit` and `emit_to`: only those the front end
// itself sends. The program's typed events (config-changed, terminal-exit, close-requested, ...)
// come only from the program, so no page can forge one for another page or window.
#pragma once

#include <string_view>

namespace vesk::desktop::shell {

bool page_may_emit(std::string_view event);

}  // namespace vesk::desktop::shell
