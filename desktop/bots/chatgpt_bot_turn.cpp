#include "desktop/bots/chatgpt_bot_turn.hpp"

#include "desktop/bots/bot_prompts.hpp"
#include "desktop/bots/skill_tools.hpp"

namespace vesk::desktop::bots {
namespace {

EngineReply unavailable() {
  return {std::string(kChatGptUnavailable), false, false};
}

}  // namespace

ChatGptToolAnswer standin_turn_tool_call(const TurnToolCall& call) {
  if (call.name == "bot_skill_list" || call.name == "bot_skill_read") {
    return run_skill_tool(call.bot, call.name, call.arguments);
  }
  return {false, std::string(kVeskToolsUnavailable)};
}

EngineReply run_chatgpt_bot_turn(const ChatGptBots* bots, const ChatGptBotTurn& turn) {
  if (bots == nullptr) return unavailable();
  const bool automation = turn.automation_prompt.has_value();
  ChatGptTurnTools tools;
  if (bots->turn_tools) tools.definitions = bots->turn_tools(turn.bot, automation);
  tools.executor = [&](const std::string& name, const core::json::Object& arguments) {
    if (!bots->handle_turn_tool_call)
      return ChatGptToolAnswer{false, std::string(kVeskToolsUnavailable)};
    return bots->handle_turn_tool_call({turn.bot, turn.origin_key, turn.stop, name, arguments});
  };
  const bool has_tools = !tools.definitions.empty();
  ChatGptTurnRequest request;
  request.instructions = automation
                             ? *turn.automation_prompt
                             : bot_system_prompt(turn.instructions, has_tools) + turn.extra_blocks;
  request.message = turn.message;
  request.stop = turn.stop;
  request.image = turn.image;
  ChatGptReply reply{"", [&](std::string_view piece) { turn.observer.text_delta(piece); }};
  return chatgpt_engine_request(bots->engine, turn.settings.model, std::move(request), reply,
                                has_tools ? &tools : nullptr);
}

EngineReply ask_chatgpt_bot(const ChatGptBots* bots, const BotSettings& settings,
                            const std::string& system_prompt, const std::string& prompt) {
  if (bots == nullptr) return unavailable();
  ChatGptTurnRequest request;
  request.instructions = system_prompt;
  request.message = prompt;
  ChatGptReply reply;
  return chatgpt_engine_request(bots->engine, settings.model, std::move(request), reply, nullptr);
}

}  // namespace vesk::desktop::bots
