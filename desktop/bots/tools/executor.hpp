// The executor of a bot's own `bot_*` tool calls: it names the caller from its work origin, looks
// the tool up by its exact name, refuses the direct-chat tools in a channel before reading any
// argument, and runs the tool's body. Every outcome, also a failure of a service behind a tool,
// is one MCP text result; nothing escapes as an exception.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

class BotChat;
class BotProcesses;
class ChannelChat;
struct CatalogStore;
}  // namespace vesk::desktop::bots

namespace vesk::desktop::worktrees {
class RegisteredRepos;
}  // namespace vesk::desktop::worktrees

namespace vesk::desktop::bots {

// Made once at start-up and only read afterwards. A missing service makes its tools answer that
// they are unavailable.
struct BotToolServices {
  std::filesystem::path bots_root;
  std::shared_ptr<BotProcesses> processes;
  std::shared_ptr<worktrees::RegisteredRepos> repos;
  std::shared_ptr<BotChat> chat;
  std::shared_ptr<CatalogStore> catalog;  // the connector catalog
  std::shared_ptr<ChannelChat> channels;  // where a bot answering in a channel posts its requests
};

// {"content": [{"type": "text", "text": …}], "isError": …} for the call of `tool` with
// `arguments` by the turn that `origin` names. Never throws.
json::Value dispatch_bot_tool(const BotToolServices& services, const std::string& origin,
                              const std::string& tool, const json::Value& arguments);

}  // namespace vesk::desktop::bots
