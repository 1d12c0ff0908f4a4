#include "desktop/bots/registry/error.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;
using ipc::IpcErrorKind;

TEST(BotErrorTest, ReachesTheFrontEndWithItsKindAndSentence) {
  struct Row {
    Kind kind;
    std::string detail;
    IpcErrorKind ipc_kind;
    std::string message;
  };
  const Row rows[] = {
      {Kind::BotBusy, "", IpcErrorKind::BotBusy,
       "the bot is answering: change it once its reply is written"},
      {Kind::TurnInterrupted, "", IpcErrorKind::TurnInterrupted,
       "the answer to that message was interrupted: retry it on purpose"},
      {Kind::TurnNotInterrupted, "", IpcErrorKind::TurnNotInterrupted,
       "that message was not interrupted, so there is nothing to retry"},
      {Kind::TurnNotQueued, "", IpcErrorKind::TurnNotQueued,
       "that message is not waiting in the queue: it started, was answered, or was cancelled"},
      {Kind::ChannelBusy, "", IpcErrorKind::InvalidBot,
       "the channel is answering: wait until its reply is written"},
      {Kind::ProjectTeam, "", IpcErrorKind::InvalidBot,
       "could not update the bot's project team: "},
      {Kind::FolderAccess, "Permission denied", IpcErrorKind::InvalidBot,
       "could not read or write the bot's folder: Permission denied"},
      {Kind::ConversationDatabase, "database is locked", IpcErrorKind::InvalidBot,
       "could not read or write the conversation database: database is locked"},
      {Kind::ReservedSkillName, "", IpcErrorKind::InvalidBot,
       "the name vesk is kept for the skill Vesk writes for the bot's tools"},
      // A kind without a text ignores one given to it.
      {Kind::BotNotFound, "ignored", IpcErrorKind::InvalidBot, "there is no bot with that id"},
  };
  for (const auto& row : rows) {
    const ipc::IpcError error = ipc::to_ipc_error(BotError(row.kind, row.detail));
    EXPECT_EQ(error.kind, row.ipc_kind) << row.message;
    EXPECT_EQ(error.message, row.message);
  }
}

TEST(BotErrorTest, EveryKindHasItsOwnSentenceWithoutAFinalStop) {
  std::set<std::string> seen;
  int special = 0;
  for (int i = 0; i < BotError::kKindCount; ++i) {
    const auto kind = static_cast<Kind>(i);
    const std::string text = bot_error_text(kind, "x");
    EXPECT_TRUE(seen.insert(text).second) << text;
    EXPECT_NE(text, "the bot operation failed") << i;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
    if (bot_error_ipc_kind(kind) != IpcErrorKind::InvalidBot) ++special;
  }
  EXPECT_EQ(special, 4);
  EXPECT_EQ(static_cast<int>(Kind::HiddenNameCharacter), BotError::kKindCount - 1);
}

}  // namespace
}  // namespace vesk::desktop::bots
