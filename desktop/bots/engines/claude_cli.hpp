// The engine that answers bots through the Claude CLI: it checks the bot, refuses what it must
// refuse, registers the turn so the person can stop it, builds the turn's setup and system prompt
// and runs the CLI. One per process, shared by the bot chat and the channel chat.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/engines/bridge.hpp"
#include "desktop/bots/engines/chatgpt_bot_turn.hpp"
#include "desktop/bots/engines/claude_launch.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/bots/registry/record.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kClaudeCliLog = "vesk_ide_lib::bots::claude_cli";
inline constexpr std::string_view kPrivateRestartText =
    "This private turn cannot be restarted. Start a new chat to continue.";
inline constexpr std::string_view kProviderChangedText =
    "The bot's provider changed. Attach the image again to send it to the new provider.";
inline constexpr std::string_view kChatGptAbsentText =
    "ChatGPT is not available in this Vesk session.";

// The setup of a bot's Claude turn: chat turns get the bot's commands and skills, automation turns
// none. With a listening hub the turn's processes get the session `session_key` and the program's
// tools, which in Ask mode pass the approval gate. Throws ClaudeError when the execution policy
// cannot be read.
ClaudeTurnSetup build_claude_turn_setup(const std::filesystem::path& bots_root,
                                        const HeldFolder& bot, std::string_view bot_id,
                                        const BotSettings& settings, bool automation,
                                        const BotBridge* bridge, const std::string& session_key);

class ClaudeCli final : public BotEngine {
 public:
  ClaudeCli(std::filesystem::path bots_root, std::filesystem::path home);

  // Set once at start when the hook hub runs and the program knows its own executable; turns
  // before it, or without it, run without the program's tools.
  void set_bridge(BotBridge bridge);

  EngineReply reply(const BotConversation& conversation, const std::string& text,
                    TurnObserver& observer) override;
  EngineReply ask(const std::filesystem::path& folder, const std::string& system_prompt,
                  const std::string& prompt) override;
  bool stop(const BotConversation& conversation) override;
  // Lets bots whose provider is chatgpt answer; set once at start, before any turn runs.
  void set_chatgpt(std::shared_ptr<const ChatGptBots> chatgpt) { chatgpt_ = std::move(chatgpt); }
  EngineReply reply_with_image(const BotConversation& conversation, const std::string& text,
                               bool private_restart, const std::optional<EngineImage>& image,
                               TurnObserver& observer) override;
  EngineReply reply_private(const BotConversation& conversation, const std::string& text,
                            bool private_restart, TurnObserver& observer) override;

 private:
  EngineReply run_engine_turn(const BotConversation& conversation, const std::string& text,
                              const std::optional<EngineImage>& image, bool private_restart,
                              TurnObserver& observer);
  EngineReply claude_turn(const BotConversation& conversation, const HeldFolder& bot,
                          const BotSettings& settings, const std::string& text,
                          const std::optional<EngineImage>& image,
                          std::shared_ptr<std::atomic<bool>> stop, const BotBridge* bridge,
                          TurnObserver& observer);
  EngineReply chatgpt_turn(const BotConversation& conversation, const HeldFolder& bot,
                           const BotSettings& settings, const std::string& text,
                           const std::optional<EngineImage>& image,
                           std::shared_ptr<std::atomic<bool>> stop, const BotBridge* bridge,
                           TurnObserver& observer);
  std::shared_ptr<std::atomic<bool>> register_turn(const std::string& key);
  void forget_running_turn(const std::string& key);

  const std::filesystem::path bots_root_;
  const std::filesystem::path home_;
  std::shared_ptr<const ChatGptBots> chatgpt_;
  std::mutex running_mutex_;
  std::shared_ptr<const BotBridge> bridge_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

}  // namespace vesk::desktop::bots
