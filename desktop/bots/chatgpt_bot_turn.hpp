// The ChatGPT path of a bot's turn: the tools the turn offers, the executor of their calls, the
// system prompt, then the engine entry with the bot's model. The turn runner has already checked
// the bot and registered the turn's stop flag under its work-origin key.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/bots/active_turns.hpp"
#include "desktop/bots/bot_engine.hpp"
#include "desktop/bots/bot_record.hpp"
#include "desktop/bots/chatgpt_engine.hpp"
#include "desktop/bots/no_follow_files.hpp"

namespace vesk::desktop::bots {

// One call of a ChatGPT turn's tool, with the turn it belongs to.
struct TurnToolCall {
  const HeldFolder& bot;
  const std::string& origin_key;
  const StopFlag& stop;
  const std::string& name;
  const core::json::Object& arguments;
};
using TurnToolHandler = std::function<ChatGptToolAnswer(const TurnToolCall&)>;

inline constexpr std::string_view kVeskToolsUnavailable = "Vesk tools are not available.";

// The executor until the program's own tools are wired: skill tools run, every other tool
// answers kVeskToolsUnavailable.
ChatGptToolAnswer standin_turn_tool_call(const TurnToolCall& call);

// What the program sets once for ChatGPT turns.
struct ChatGptBots {
  ChatGptEngineContext engine;
  // The tool definitions of a turn, in the order offered, or none for a turn without tools;
  // unset while the program's tool bridge is not running, so turns then offer no tools.
  std::function<std::vector<core::json::Value>(const HeldFolder& bot, bool automation)> turn_tools;
  TurnToolHandler handle_turn_tool_call = standin_turn_tool_call;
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

// Runs the turn; without `bots` the reply refuses with kChatGptUnavailable.
EngineReply run_chatgpt_bot_turn(const ChatGptBots* bots, const ChatGptBotTurn& turn);

// A one-off prompt to a ChatGPT bot: its model, no tools, no picture, nothing streamed.
EngineReply ask_chatgpt_bot(const ChatGptBots* bots, const BotSettings& settings,
                            const std::string& system_prompt, const std::string& prompt);

inline constexpr std::string_view kChatGptUnavailable =
    "ChatGPT is not available in this Vesk session.";

}  // namespace vesk::desktop::bots
