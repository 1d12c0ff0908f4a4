// The browser commands the front end calls: open and drive the person's pages, list pages and
// thumbnails, move a page into a window of its own and back, hand a page between the person and
// the agent, place and hide the page view, close the browser. Each is one or two operations of
// the browser service and the window layer.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::browser {

void register_browser_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::browser
