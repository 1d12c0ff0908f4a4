// The ChatGPT path of a bot's turn: the stored sign-in checked before anything starts, the bot's
// MCP servers split by the approval rules and opened, the gated ones registered with the gate
// while the turn runs, the tools the turn offers and the bridge that runs their calls, the system
// prompt, then the engine entry with the bot's model. The turn runner has already checked the
// bot, opened the turn's hub session and registered its stop flag under its work-origin key.
#pragma once

#include <optional>
#include <string>

#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/engines/active_turns.hpp"
#include "desktop/bots/engines/bridge.hpp"
#include "desktop/bots/engines/chatgpt_engine.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/bots/registry/record.hpp"

namespace vesk::desktop::bots {

// What the program sets once for ChatGPT turns.
struct ChatGptBots {
  ChatGptEngineContext engine;
};

struct ChatGptBotTurn {
  const HeldFolder& bot;
  const BotSettings& settings;
  const std::string& instructions;
  // The prompt of an automation turn; none for a chat turn, which gets the bot's chat prompt.
  std::optional<std::string> automation_prompt;
  // Appended to the chat prompt: each of the turn's extra blocks after a blank line.
  std::string extra_blocks;
  const std::string& message;
  std::optional<std::string> image;  // base64 PNG
  std::string origin_key;
  StopFlag stop;
  TurnObserver& observer;
};

// Runs the turn; without `bots` the reply refuses with kChatGptUnavailable. Without the bridge the
// turn has no tools. Throws BotError when the bot's mcp.json cannot be read.
EngineReply run_chatgpt_bot_turn(const ChatGptBots* bots, const BotBridge* bridge,
                                 const ChatGptBotTurn& turn);

// A one-off prompt to a ChatGPT bot: its model, no tools, no picture, nothing streamed.
EngineReply ask_chatgpt_bot(const ChatGptBots* bots, const BotSettings& settings,
                            const std::string& system_prompt, const std::string& prompt);

inline constexpr std::string_view kChatGptUnavailable =
    "ChatGPT is not available in this Vesk session.";

}  // namespace vesk::desktop::bots
