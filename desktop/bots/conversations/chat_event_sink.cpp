#include "desktop/bots/conversations/chat_event_sink.hpp"

#include "desktop/bots/conversations/events.hpp"
#include "desktop/bots/registry/events.hpp"

namespace vesk::desktop::bots {
namespace {

template <class Payload>
void send(ipc::AppHandle& app, const Payload& payload) {
  try {
    ipc::emit(app, payload);
  } catch (const std::exception&) {
    // At shutdown the registry may be gone already; the chat goes on without the event.
  }
}

}  // namespace

void AppEventSink::reply_delta(const std::string& author, std::string_view piece) {
  send(app_, BotReplyDelta{label_, author, std::string(piece)});
}

void AppEventSink::channel_status(std::string_view phase, const std::optional<std::string>& author,
                                  const std::vector<std::string>& waiting) {
  send(app_, ChannelStatus{label_, std::string(phase), author, waiting});
}

void AppEventSink::message_added(const ChatMessage& message) {
  send(app_, ChatMessageAdded{label_, message});
}

}  // namespace vesk::desktop::bots
