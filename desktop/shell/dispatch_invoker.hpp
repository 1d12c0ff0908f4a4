// The bridge's invoker over the program's command dispatcher: a page's call becomes a dispatcher
// call with the calling window and the page's channels, and its reply the page's answer.
#pragma once

#include "desktop/ipc/dispatcher.hpp"
#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell {

// `dispatcher` must outlive the invoker.
Invoker dispatch_invoker(const ipc::Dispatcher& dispatcher);

}  // namespace vesk::desktop::shell
