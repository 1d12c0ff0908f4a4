#include "desktop/bots/mcp/servers.hpp"

#include "core/json/json.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

json::Object read_bot_mcp_servers(const HeldFolder& bot) {
  std::string text;
  try {
    text = read_text_no_follow(bot, kMcpJson, kWholeFile);
  } catch (const NoFollowError& error) {
    if (error.kind() == NoFollowError::Kind::NotFound) return {};
    if (error.kind() != NoFollowError::Kind::InvalidData)
      throw BotError::folder_access(ipc::error_message(error));
    text.clear();  // not UTF-8: read as text that is no JSON
    text.push_back('\xff');
  }
  json::Value document;
  try {
    document = json::parse(text);
  } catch (const json::Error&) {
    throw BotError(BotError::Kind::InvalidMcpServers, "the bot's mcp.json is not valid JSON");
  }
  json::Value* servers = document.is_object() ? document.as_object().find("mcpServers") : nullptr;
  if (servers == nullptr || !servers->is_object()) return {};
  return std::move(servers->as_object());
}

}  // namespace vesk::desktop::bots
