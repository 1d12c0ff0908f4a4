#include "desktop/bots/chat_event_sink.hpp"

#include "desktop/bots/bots_events.hpp"
#include "desktop/bots/conversation_events.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::bots {
namespace {

template <class Payload>
void send(ipc::AppHandle& app, const Payload& payload) {
  try {
    ipc::emit(app, payload);
  } catch (const std::exception&) {
    // A registry that is gone at shutdown loses the event on the screen only.
  }
}

}  // namespace

void AppChatEventSink::reply_delta(const std::string& author, std::string_view piece) {
  send(app_, BotReplyDelta{label_, author, std::string(piece)});
}

void AppChatEventSink::channel_status(const std::string& phase,
                                      const std::optional<std::string>& author,
                                      const std::vector<std::string>& waiting) {
  send(app_, ChannelStatus{label_, phase, author, waiting});
}

void AppChatEventSink::message_added(const ChatMessage& message) {
  send(app_, ChatMessageAdded{label_, message});
}

}  // namespace vesk::desktop::bots
