// `bot_request`: a bot asks the person for access to one registered project or for command
// patterns; the request waits in the conversation it was asked in (the bot's thread or a
// channel) for the person's answer.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/registry/access.hpp"
#include "desktop/bots/registry/record.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {

class BotChat;
class ChannelChat;

// The bot's record as the request and image tools check its grants. Throws BotError: BotNotFound,
// or FolderAccess when its bot.json cannot be read.
BotSettings load_bot_settings(const std::filesystem::path& root, std::string_view bot);

// Places a prepared request with its reason in the conversation it was asked in: the stored
// message, or none when an equal request waits already. Throws BotError.
using RequestPost =
    std::function<std::optional<ChatMessage>(AccessRequest request, const std::string& reason)>;

// Posting into the bot's thread, or into the channel the bot answers in.
RequestPost thread_request_post(BotChat& chat, const std::string& bot, const std::string& thread);
RequestPost channel_request_post(ChannelChat& channels, const std::string& bot,
                                 const std::string& channel_id);

// Posts the request for the person to answer; the tool's answer.
ToolOutcome bot_request_text(const RequestPost& post, AccessRequest request,
                             const std::string& reason, const std::string& label);

ToolOutcome run_bot_request(const std::filesystem::path& bots_root,
                            worktrees::RegisteredRepos& repos, const std::string& bot,
                            const RequestPost& post, const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
