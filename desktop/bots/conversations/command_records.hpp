// Arguments that bot and channel commands and one bot tool read: a new channel, an uploaded
// image, the answer to a held MCP call and the conversation it belongs to, and an image a bot
// attaches. Read only, from the object or the positional array form; `ImageUpload` and
// `ImageAttachment` refuse keys that name no field, the others skip them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/agent_forms/small_forms.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/home/image.hpp"  // ImageUpload

namespace vesk::desktop::bots {

struct NewChannel {
  std::string name;
  std::vector<std::string> members;
};
// clang-format off
VESK_JSON_RECORD(NewChannel, .module("vesk_ide_lib::bots::channel")
    .doc(" What the form asks for when a channel is made.")
    .fields(VESK_FIELD(name), VESK_FIELD(members)))
// clang-format on

using core::agent_forms::ConversationKind;

enum class ApprovalDecision { Approve, Reject };
// clang-format off
VESK_JSON_UNIT_ENUM(ApprovalDecision, .module("vesk_ide_lib::bots::mcp_approval_commands")
    .variants(VESK_UNIT(Approve), VESK_UNIT(Reject)))
// clang-format on

struct ConversationRef {
  ConversationKind kind = ConversationKind::Thread;
  std::string id;
};
// clang-format off
VESK_JSON_RECORD(ConversationRef, .module("vesk_ide_lib::bots::mcp_approval_commands")
    .fields(VESK_FIELD(kind), VESK_FIELD(id)))
// clang-format on

struct McpAnswer {
  std::string bot;
  ConversationRef conversation;
  std::string id;
  ApprovalDecision decision = ApprovalDecision::Reject;
};
// clang-format off
VESK_JSON_RECORD(McpAnswer, .module("vesk_ide_lib::bots::mcp_commands")
    .fields(VESK_FIELD(bot), VESK_FIELD(conversation), VESK_FIELD(id), VESK_FIELD(decision)))
// clang-format on

struct ImageAttachment {
  std::string project_id;
  std::string path;
  std::optional<std::string> worktree;
};
// clang-format off
VESK_JSON_RECORD(ImageAttachment, .module("vesk_ide_lib::bots::bot_tools").closed()
    .fields(VESK_FIELD(project_id), VESK_FIELD(path), VESK_FIELD(worktree)))
// clang-format on

}  // namespace vesk::desktop::bots
