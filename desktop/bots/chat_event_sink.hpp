// Where the channel chat reports while it runs: pieces of a reply as they are written, where the
// channel's answer stands, and each message saved to the conversation. The implementation over the
// application handle sends one front-end event per call, all labelled with one conversation; a
// send that fails is dropped and the chat goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/conversation_key.hpp"
#include "desktop/bots/conversation_records.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

class ChatEventSink {
 public:
  virtual ~ChatEventSink() = default;
  virtual void reply_delta(const std::string& author, std::string_view piece) = 0;
  // `phase` is "routing", "answering" or "idle".
  virtual void channel_status(const std::string& phase, const std::optional<std::string>& author,
                              const std::vector<std::string>& waiting) = 0;
  virtual void message_added(const ChatMessage& message) = 0;
};

// "bot-reply-delta", "channel-status" and "chat-message-added" for one conversation.
class AppChatEventSink final : public ChatEventSink {
 public:
  AppChatEventSink(ipc::AppHandle& app, const ConversationKey& key)
      : app_(app), label_(conversation_label(key)) {}

  void reply_delta(const std::string& author, std::string_view piece) override;
  void channel_status(const std::string& phase, const std::optional<std::string>& author,
                      const std::vector<std::string>& waiting) override;
  void message_added(const ChatMessage& message) override;

 private:
  ipc::AppHandle& app_;
  std::string label_;
};

}  // namespace vesk::desktop::bots
