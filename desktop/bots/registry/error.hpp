// The one error of everything that concerns bots: one fixed English sentence per kind (some end
// in the text of a lower-level failure), shown unchanged to the person and to the bot. It is an
// AppError, so a bot command that throws it is rejected with the IpcError of its front-end kind.
#pragma once

#include <string>
#include <string_view>

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

class BotError : public ipc::AppError {
 public:
  // In declaration order; the kinds marked "+ text" end in the raiser's text.
  enum class Kind {
    InvalidName,
    TitleTooLong,
    UnknownColour,
    UnknownProvider,
    InvalidInstructions,
    BotBusy,
    ChannelNotFound,
    InvalidChannelName,
    ChannelNameTaken,
    ChannelBusy,
    AccessRequestNotFound,
    TurnNotInterrupted,
    TurnInterrupted,
    TurnNotQueued,
    ProjectGone,
    StaleAccessRequest,
    ProjectTeam,  // + text
    ModelTooLong,
    TeamNameTooLong,
    NotASkill,
    SkillHasLink,
    SkillTooLarge,
    SkillExists,
    SkillNotFound,
    ReservedSkillName,
    InvalidMcpServers,            // + text
    InvalidConfigurationRequest,  // + text
    McpServerNotFound,
    ApprovalNotFound,
    InvalidApprovalRule,  // + text
    InvalidKey,
    CommandPatternRefused,  // + text
    InvalidMemoryNote,      // + text
    ThreadNotFound,
    ThreadTitleTooLong,
    FolderAccess,  // + the I/O error's text
    BotNotFound,
    InvalidImage,
    ImageNotFound,
    ImageNotPublishable,
    InvalidMessage,
    UnreadableConversationFile,  // + the JSON reader's text
    ConversationDatabase,        // + the database's text
    NewerConversation,
    PositionGone,
    HiddenNameCharacter,
  };
  static constexpr int kKindCount = 46;

  explicit BotError(Kind kind, std::string_view detail = {});

  Kind kind() const { return kind_; }

  static BotError folder_access(std::string_view detail) {
    return BotError(Kind::FolderAccess, detail);
  }
  static BotError command_pattern_refused(std::string_view detail) {
    return BotError(Kind::CommandPatternRefused, detail);
  }

 private:
  Kind kind_;
};

// The sentence of a kind with its text (the text is ignored by the kinds that carry none).
std::string bot_error_text(BotError::Kind kind, std::string_view detail = {});

// The front-end kind: botBusy and the three turn-queue kinds have their own, all others invalidBot.
ipc::IpcErrorKind bot_error_ipc_kind(BotError::Kind kind);

}  // namespace vesk::desktop::bots
