// One `watchSubscribe`: checks that the path is a checkout, watches its folders with the core's
// inotify watcher, and forwards each burst of changes as one `watchChanged` event (a lost-events
// overflow as `everything: true`). A start that fails sends exactly one `watchError`; a running
// subscription never does.
#pragma once

#include <functional>
#include <string_view>

#include "rpc/server_event.hpp"

namespace vesk::server::host {

// Sends one event on the subscription's channel; false when sending failed.
using WatchEventSink = std::function<bool(const rpc::ServerEvent&)>;
// Looks at the subscription's input without waiting: true once it closed or carried a stop.
using WatchStopCheck = std::function<bool()>;

// The body of a subscription, run on its own thread until told to stop or sending fails. Looks
// at `stopped` at least every 100 ms; after a stop nothing more is sent and the watcher's threads
// have ended when it returns.
void run_worktree_watcher(std::string_view path, const WatchEventSink& send,
                          const WatchStopCheck& stopped);

}  // namespace vesk::server::host
