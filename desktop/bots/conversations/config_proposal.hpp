// Whether a configuration proposal of a bot may be shown and applied, what its card lists beyond
// the change's own items, and what an approved proposal does and tells the bot. Every refusal is
// a BotError, by default "the configuration request is invalid: " and one reason; a refused or
// failed proposal leaves the bot unchanged. Synchronous file work for the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/bots/registry/configuration.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

class NewBotPolicy;

// The bot's MCP server list as proposals reach it: the MCP changes' seam to the MCP area.
class McpServerList {
 public:
  virtual ~McpServerList() = default;
  // Throws the BotError that the bot's list would get with the new entry.
  virtual void review(const HeldFolder& bot, const std::string& name,
                      const core::json::Value& entry) const = 0;
  // Writes the entry into the bot's list. Throws BotError.
  virtual void add(const HeldFolder& bot, const std::string& name,
                   const core::json::Value& entry) const = 0;
};

// Where a proposal lands: the bots root, the MCP list (none: MCP changes are refused with the
// list's absence) and the policy that new bots start with.
struct ProposalTargets {
  std::filesystem::path bots_root;
  const McpServerList* mcp = nullptr;
  NewBotPolicy* new_bots = nullptr;
};

// True when the text seems to carry a credential: a bearer value, a keyword such as token or
// password in an option or a name=value pair, or a token that starts like a known key.
bool looks_like_secret(std::string_view text);

// True when the command or an argument is longer than 1,024 bytes, holds a control character or
// "${", or looks like a secret.
bool command_arguments_unsafe(std::string_view command, const std::vector<std::string>& args);

// The checks of the change for the bot in `bot`. Throws BotError.
void check_configuration_change(const ConfigurationChange& change, const ProposalTargets& targets,
                                const HeldFolder& bot);

// Checks the change and answers the card's items. An `addSkill` change takes the name and digest
// of the folder as staged now, and its card lists the folder's files.
std::vector<std::string> review_configuration_change(ConfigurationChange& change,
                                                     const ProposalTargets& targets,
                                                     std::string_view bot_id);

// Checks the change again and applies it; answers the text for the bot.
std::string apply_configuration_change(const ConfigurationChange& change,
                                       const ProposalTargets& targets, std::string_view bot_id);

}  // namespace vesk::desktop::bots
