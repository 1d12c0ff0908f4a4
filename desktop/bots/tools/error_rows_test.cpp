// Every bot error reaches the bot and the front end with its own sentence and kind, in the order
// of its kinds; the kinds that carry a text append it, the others ignore one.
#include <gtest/gtest.h>

#include <string>

#include "desktop/bots/registry/error.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;
using ipc::IpcErrorKind;

TEST(BotErrorRows, EachKindInOrderWithItsSentence) {
  struct Row {
    Kind kind;
    bool carries_text;
    IpcErrorKind ipc_kind;
    const char* sentence;
  };
  const Row rows[] = {
      {Kind::InvalidName, false, IpcErrorKind::InvalidBot,
       "the bot name needs 1 to 40 characters, with letters or digits"},
      {Kind::TitleTooLong, false, IpcErrorKind::InvalidBot,
       "the title can be at most 120 characters"},
      {Kind::UnknownColour, false, IpcErrorKind::InvalidBot, "that colour is not one Vesk offers"},
      {Kind::UnknownProvider, false, IpcErrorKind::InvalidBot,
       "that provider is not one Vesk knows"},
      {Kind::InvalidInstructions, false, IpcErrorKind::InvalidBot,
       "the instructions need 1 to 8000 characters"},
      {Kind::BotBusy, false, IpcErrorKind::BotBusy,
       "the bot is answering: change it once its reply is written"},
      {Kind::ChannelNotFound, false, IpcErrorKind::InvalidBot, "there is no channel with that id"},
      {Kind::InvalidChannelName, false, IpcErrorKind::InvalidBot,
       "a channel needs a name of 1 to 40 characters, with letters or digits"},
      {Kind::ChannelNameTaken, false, IpcErrorKind::InvalidBot,
       "a channel with that name already exists"},
      {Kind::ChannelBusy, false, IpcErrorKind::InvalidBot,
       "the channel is answering: wait until its reply is written"},
      {Kind::AccessRequestNotFound, false, IpcErrorKind::InvalidBot,
       "there is no access request waiting for an answer with that id"},
      {Kind::TurnNotInterrupted, false, IpcErrorKind::TurnNotInterrupted,
       "that message was not interrupted, so there is nothing to retry"},
      {Kind::TurnInterrupted, false, IpcErrorKind::TurnInterrupted,
       "the answer to that message was interrupted: retry it on purpose"},
      {Kind::TurnNotQueued, false, IpcErrorKind::TurnNotQueued,
       "that message is not waiting in the queue: it started, was answered, or was cancelled"},
      {Kind::ProjectGone, false, IpcErrorKind::InvalidBot,
       "that project is no longer registered in Vesk"},
      {Kind::StaleAccessRequest, false, IpcErrorKind::InvalidBot,
       "this old request cannot restore project access; ask for project access again"},
      {Kind::ProjectTeam, true, IpcErrorKind::InvalidBot,
       "could not update the bot's project team: "},
      {Kind::ModelTooLong, false, IpcErrorKind::InvalidBot,
       "the model name is longer than 256 characters"},
      {Kind::TeamNameTooLong, false, IpcErrorKind::InvalidBot,
       "the team name is longer than 24 characters"},
      {Kind::NotASkill, false, IpcErrorKind::InvalidBot,
       "that folder is not a skill: it needs a SKILL.md with a name and a description"},
      {Kind::SkillHasLink, false, IpcErrorKind::InvalidBot,
       "the skill has a link, which Vesk does not copy"},
      {Kind::SkillTooLarge, false, IpcErrorKind::InvalidBot,
       "a skill can have up to 200 files and 2 MB"},
      {Kind::SkillExists, false, IpcErrorKind::InvalidBot,
       "the bot already has a skill with that name"},
      {Kind::SkillNotFound, false, IpcErrorKind::InvalidBot, "the bot has no skill with that name"},
      {Kind::ReservedSkillName, false, IpcErrorKind::InvalidBot,
       "the name vesk is kept for the skill Vesk writes for the bot's tools"},
      {Kind::InvalidMcpServers, true, IpcErrorKind::InvalidBot, "the MCP servers are not valid: "},
      {Kind::InvalidConfigurationRequest, true, IpcErrorKind::InvalidBot,
       "the configuration request is invalid: "},
      {Kind::McpServerNotFound, false, IpcErrorKind::InvalidBot,
       "the bot has no MCP server with that name"},
      {Kind::ApprovalNotFound, false, IpcErrorKind::InvalidBot,
       "there is no approval waiting with that id in this conversation"},
      {Kind::InvalidApprovalRule, true, IpcErrorKind::InvalidBot,
       "the approval rule is not valid: "},
      {Kind::InvalidKey, false, IpcErrorKind::InvalidBot,
       "the key is empty, has spaces, or is longer than 512 characters"},
      {Kind::CommandPatternRefused, true, IpcErrorKind::InvalidBot,
       "that command pattern is not allowed: "},
      {Kind::InvalidMemoryNote, true, IpcErrorKind::InvalidBot, "the memory note is not valid: "},
      {Kind::ThreadNotFound, false, IpcErrorKind::InvalidBot, "there is no thread with that id"},
      {Kind::ThreadTitleTooLong, false, IpcErrorKind::InvalidBot,
       "a thread title has up to 60 characters"},
      {Kind::FolderAccess, true, IpcErrorKind::InvalidBot,
       "could not read or write the bot's folder: "},
      {Kind::BotNotFound, false, IpcErrorKind::InvalidBot, "there is no bot with that id"},
      {Kind::InvalidImage, false, IpcErrorKind::InvalidBot,
       "attach a valid PNG up to 4 MiB and 4096 pixels per side"},
      {Kind::ImageNotFound, false, IpcErrorKind::InvalidBot,
       "that image is not available in this conversation"},
      {Kind::ImageNotPublishable, false, IpcErrorKind::InvalidBot,
       "images cannot be published from a protected or inactive turn"},
      {Kind::InvalidMessage, false, IpcErrorKind::InvalidBot,
       "a message needs 1 to 4000 characters"},
      {Kind::UnreadableConversationFile, true, IpcErrorKind::InvalidBot,
       "the conversation file cannot be read, so it was left as it is: "},
      {Kind::ConversationDatabase, true, IpcErrorKind::InvalidBot,
       "could not read or write the conversation database: "},
      {Kind::NewerConversation, false, IpcErrorKind::InvalidBot,
       "this conversation was created by a newer version of Vesk"},
      {Kind::PositionGone, false, IpcErrorKind::InvalidBot,
       "this position is no longer in the conversation"},
      {Kind::HiddenNameCharacter, false, IpcErrorKind::InvalidBot,
       "the name cannot contain control characters"},
  };
  ASSERT_EQ(std::size(rows), static_cast<size_t>(BotError::kKindCount));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(static_cast<size_t>(row.kind), i) << row.sentence;
    const std::string expected = std::string(row.sentence) + (row.carries_text ? "detail" : "");
    const ipc::IpcError error = ipc::to_ipc_error(BotError(row.kind, "detail"));
    EXPECT_EQ(error.message, expected);
    EXPECT_EQ(error.kind, row.ipc_kind) << row.sentence;
    EXPECT_EQ(BotError(row.kind, "detail").what(), expected);
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
