// The seam between a bot's conversation and the engine that answers it. The chat and the channel
// chat hand an engine a conversation, the message and an observer for the streamed text; whatever
// happens they get one EngineReply back: an engine never fails towards the chat, its failures
// arrive as reply text with `ok` false. Every operation blocks; callers run it on a worker thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_image.hpp"

namespace vesk::desktop::bots {

// A bot's conversation as an engine sees it: the bot and either one of its threads or a channel.
struct BotConversation {
  std::string bot;
  // The thread id, or the channel id when `channel` is set.
  std::string id;
  bool channel = false;

  static BotConversation thread(std::string bot, std::string thread_id) {
    return {std::move(bot), std::move(thread_id), false};
  }
  static BotConversation of_channel(std::string bot, std::string channel_id) {
    return {std::move(bot), std::move(channel_id), true};
  }
  // The thread id itself, or "ch-" and the channel id.
  std::string thread_key() const;
  // "bot:" + bot id + ":" + thread key; the key running turns are stopped by.
  std::string conversation_key() const;
  bool operator==(const BotConversation&) const = default;
};

// What every engine operation answers.
struct EngineReply {
  // The reply, or the text of the refusal or failure.
  std::string text;
  // True for a successful answer, and for a turn the person stopped.
  bool ok = false;
  // The turn ended because the person stopped it; `text` is what was written until then.
  bool stopped = false;
  bool operator==(const EngineReply&) const = default;
};

// Where a running turn reports, on the turn's own thread.
class TurnObserver {
 public:
  virtual ~TurnObserver() = default;
  // A note on the turn's progress that is no reply text; most observers ignore it.
  virtual void progress(std::string_view) {}
  // The next piece of the reply text, in order.
  virtual void text_delta(std::string_view piece) = 0;
};

// An observer that drops everything.
class QuietObserver final : public TurnObserver {
 public:
  void text_delta(std::string_view) override {}
};

// A picture sent with a turn, prepared for one provider.
struct EngineImage {
  core::files::FileImage picture;
  std::optional<std::string> provider;
};

class BotEngine {
 public:
  virtual ~BotEngine() = default;
  // A turn of the conversation: `reply_private` with the flag cleared.
  virtual EngineReply reply(const BotConversation& conversation, const std::string& text,
                            TurnObserver& observer) = 0;
  // A one-off prompt run in `folder` with its own system prompt; nothing is streamed.
  virtual EngineReply ask(const std::filesystem::path& folder, const std::string& system_prompt,
                          const std::string& prompt) = 0;
  // Flags the running turn of the conversation to stop; false when none runs.
  virtual bool stop(const BotConversation& conversation) = 0;
  // Whether the bot's turns are kept private; no engine keeps them so.
  virtual bool keeps_turns_private(const std::string&) { return false; }
  // A turn with an optional picture. `private_restart` marks the restart of a turn whose text was
  // kept private, which is refused.
  virtual EngineReply reply_with_image(const BotConversation& conversation, const std::string& text,
                                       bool private_restart,
                                       const std::optional<EngineImage>& image,
                                       TurnObserver& observer) = 0;
  virtual EngineReply reply_private(const BotConversation& conversation, const std::string& text,
                                    bool private_restart, TurnObserver& observer) = 0;
};

inline constexpr std::string_view kNoEngineText = "no engine can answer bots in this build yet";

// The engine of a build that has none: every turn and prompt is answered with kNoEngineText and
// `ok` false; nothing runs, so nothing can be stopped.
class NoEngine final : public BotEngine {
 public:
  EngineReply reply(const BotConversation&, const std::string&, TurnObserver&) override;
  EngineReply ask(const std::filesystem::path&, const std::string&, const std::string&) override;
  bool stop(const BotConversation&) override { return false; }
  EngineReply reply_with_image(const BotConversation&, const std::string&, bool,
                               const std::optional<EngineImage>&, TurnObserver&) override;
  EngineReply reply_private(const BotConversation&, const std::string&, bool,
                            TurnObserver&) override;
};

}  // namespace vesk::desktop::bots
