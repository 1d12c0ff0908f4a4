#include "desktop/bots/conversations/reply_delta.hpp"

#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {

ReplyDeltaSink reply_delta_announcer(ipc::AppHandle& app) {
  return [&app](const BotReplyDelta& delta) {
    try {
      ipc::emit(app, delta);
    } catch (const std::exception&) {
      // A window or registry that is gone loses the piece on the screen only.
    }
  };
}

}  // namespace vesk::desktop::bots
