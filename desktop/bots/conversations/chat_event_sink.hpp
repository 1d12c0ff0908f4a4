// Where a channel's answer reports while it runs: reply pieces as a member writes them, where the
// answer stands, and each message saved to the conversation. The implementation over the
// application handle sends each call as one front-end event labelled with one conversation key;
// a failed send is dropped and the chat goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/conversations/records.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

class ChatEventSink {
 public:
  virtual ~ChatEventSink() = default;
  virtual void reply_delta(const std::string& author, std::string_view piece) = 0;
  // `phase` is "routing", "answering" or "idle".
  virtual void channel_status(std::string_view phase, const std::optional<std::string>& author,
                              const std::vector<std::string>& waiting) = 0;
  virtual void message_added(const ChatMessage& message) = 0;
};

// Sends "bot-reply-delta", "channel-status" and "chat-message-added" with `thread` = `label`.
class AppEventSink final : public ChatEventSink {
 public:
  AppEventSink(ipc::AppHandle& app, std::string label) : app_(app), label_(std::move(label)) {}
  void reply_delta(const std::string& author, std::string_view piece) override;
  void channel_status(std::string_view phase, const std::optional<std::string>& author,
                      const std::vector<std::string>& waiting) override;
  void message_added(const ChatMessage& message) override;

 private:
  ipc::AppHandle& app_;
  const std::string label_;
};

}  // namespace vesk::desktop::bots
