#include "desktop/bots/registry/error.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;

std::string with(std::string_view prefix, std::string_view detail) {
  std::string text(prefix);
  text += detail;
  return text;
}

}  // namespace

std::string bot_error_text(Kind kind, std::string_view detail) {
  switch (kind) {
    case Kind::InvalidName:
      return "the bot name needs 1 to 40 characters, with letters or digits";
    case Kind::TitleTooLong:
      return "the title can be at most 120 characters";
    case Kind::UnknownColour:
      return "that colour is not one Vesk offers";
    case Kind::UnknownProvider:
      return "that provider is not one Vesk knows";
    case Kind::InvalidInstructions:
      return "the instructions need 1 to 8000 characters";
    case Kind::BotBusy:
      return "the bot is answering: change it once its reply is written";
    case Kind::ChannelNotFound:
      return "there is no channel with that id";
    case Kind::InvalidChannelName:
      return "a channel needs a name of 1 to 40 characters, with letters or digits";
    case Kind::ChannelNameTaken:
      return "a channel with that name already exists";
    case Kind::ChannelBusy:
      return "the channel is answering: wait until its reply is written";
    case Kind::AccessRequestNotFound:
      return "there is no access request waiting for an answer with that id";
    case Kind::TurnNotInterrupted:
      return "that message was not interrupted, so there is nothing to retry";
    case Kind::TurnInterrupted:
      return "the answer to that message was interrupted: retry it on purpose";
    case Kind::TurnNotQueued:
      return "that message is not waiting in the queue: it started, was answered, or was "
             "cancelled";
    case Kind::ProjectGone:
      return "that project is no longer registered in Vesk";
    case Kind::StaleAccessRequest:
      return "this old request cannot restore project access; ask for project access again";
    case Kind::ProjectTeam:
      return with("could not update the bot's project team: ", detail);
    case Kind::ModelTooLong:
      return "the model name is longer than 256 characters";
    case Kind::TeamNameTooLong:
      return "the team name is longer than 24 characters";
    case Kind::NotASkill:
      return "that folder is not a skill: it needs a SKILL.md with a name and a description";
    case Kind::SkillHasLink:
      return "the skill has a link, which Vesk does not copy";
    case Kind::SkillTooLarge:
      return "a skill can have up to 200 files and 2 MB";
    case Kind::SkillExists:
      return "the bot already has a skill with that name";
    case Kind::SkillNotFound:
      return "the bot has no skill with that name";
    case Kind::ReservedSkillName:
      return "the name vesk is kept for the skill Vesk writes for the bot's tools";
    case Kind::InvalidMcpServers:
      return with("the MCP servers are not valid: ", detail);
    case Kind::InvalidConfigurationRequest:
      return with("the configuration request is invalid: ", detail);
    case Kind::McpServerNotFound:
      return "the bot has no MCP server with that name";
    case Kind::ApprovalNotFound:
      return "there is no approval waiting with that id in this conversation";
    case Kind::InvalidApprovalRule:
      return with("the approval rule is not valid: ", detail);
    case Kind::InvalidKey:
      return "the key is empty, has spaces, or is longer than 512 characters";
    case Kind::CommandPatternRefused:
      return with("that command pattern is not allowed: ", detail);
    case Kind::InvalidMemoryNote:
      return with("the memory note is not valid: ", detail);
    case Kind::ThreadNotFound:
      return "there is no thread with that id";
    case Kind::ThreadTitleTooLong:
      return "a thread title has up to 60 characters";
    case Kind::FolderAccess:
      return with("could not read or write the bot's folder: ", detail);
    case Kind::BotNotFound:
      return "there is no bot with that id";
    case Kind::InvalidImage:
      return "attach a valid PNG up to 4 MiB and 4096 pixels per side";
    case Kind::ImageNotFound:
      return "that image is not available in this conversation";
    case Kind::ImageNotPublishable:
      return "images cannot be published from a protected or inactive turn";
    case Kind::InvalidMessage:
      return "a message needs 1 to 4000 characters";
    case Kind::UnreadableConversationFile:
      return with("the conversation file cannot be read, so it was left as it is: ", detail);
    case Kind::ConversationDatabase:
      return with("could not read or write the conversation database: ", detail);
    case Kind::NewerConversation:
      return "this conversation was created by a newer version of Vesk";
    case Kind::PositionGone:
      return "this position is no longer in the conversation";
    case Kind::HiddenNameCharacter:
      return std::string(ipc::kNameControlCharacters);
  }
  return "the bot operation failed";
}

ipc::IpcErrorKind bot_error_ipc_kind(Kind kind) {
  switch (kind) {
    case Kind::BotBusy:
      return ipc::IpcErrorKind::BotBusy;
    case Kind::TurnNotInterrupted:
      return ipc::IpcErrorKind::TurnNotInterrupted;
    case Kind::TurnInterrupted:
      return ipc::IpcErrorKind::TurnInterrupted;
    case Kind::TurnNotQueued:
      return ipc::IpcErrorKind::TurnNotQueued;
    default:
      return ipc::IpcErrorKind::InvalidBot;
  }
}

BotError::BotError(Kind kind, std::string_view detail)
    : ipc::AppError(bot_error_ipc_kind(kind), bot_error_text(kind, detail)), kind_(kind) {}

}  // namespace vesk::desktop::bots
