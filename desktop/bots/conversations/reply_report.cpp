#include "desktop/bots/conversations/reply_report.hpp"

#include <optional>

#include "core/text/trim.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/store.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/home/home.hpp"
#include "desktop/bots/registry/folder.hpp"

namespace vesk::desktop::bots {
namespace {

using Failure = ipc::BotHomeFailureKind;

[[noreturn]] void refuse(Failure kind) {
  throw ipc::BotHomeError(kind);
}

// The thread's folder, once its files open without following a link: the folders,
// `thread.json`, the conversation (its database, else the legacy file) and, when present, the
// confidential marks.
HeldFolder check_thread_files(const HeldFolder& bot, const std::string& thread) {
  const HeldFolder folder = home_file_step([&] {
    check_plain_name(thread);
    return open_held_subdir(open_held_subdir(bot, kThreadsFolder), thread);
  });
  home_file_step([&] { open_bot_file_no_follow(folder, kThreadJson); });
  try {
    open_bot_file_no_follow(folder, kConversationDatabase);
  } catch (const NoFollowError& error) {
    if (error.kind() != NoFollowError::Kind::NotFound) throw home_failure(error);
    home_file_step([&] { open_bot_file_no_follow(folder, kLegacyConversation); });
  }
  try {
    open_bot_file_no_follow(folder, kConfidentialFile);
  } catch (const NoFollowError& error) {
    if (error.kind() != NoFollowError::Kind::NotFound) refuse(Failure::Confidential);
  }
  return folder;
}

}  // namespace

void save_reply_as_report(BotChat& chat, const std::string& bot, const std::string& thread,
                          const std::string& message, const std::string& name) {
  const HeldFolder home = open_home_bot(chat.bots_root(), bot);
  const HeldFolder opened = check_thread_files(home, thread);

  // The marks of the folder just opened are read under the chat's lock; marks that cannot be read
  // count as confidential. Whether the folder is a thread of the bot is told after them.
  bool confidential = true;
  try {
    chat.with_turns_lock([&] { confidential = is_confidential(read_confidential_marks(opened)); });
  } catch (const std::exception&) {
  }
  if (confidential) refuse(Failure::Confidential);

  std::optional<HeldFolder> bot_folder;
  try {
    bot_folder = open_bot_folder(chat.bots_root(), bot);
  } catch (const std::exception&) {
    refuse(Failure::UnknownBot);
  }
  std::optional<ChatMessage> found;
  try {
    const HeldFolder folder = existing_thread_folder(*bot_folder, thread);
    for (ChatMessage& shown : conversation_page_around(folder, message, 1).messages) {
      if (shown.id == message) found = std::move(shown);
    }
  } catch (const std::exception&) {
  }
  if (!found) refuse(Failure::NotFound);
  if (found->author != Author::Bot || found->request || core::text::trim(found->text).empty()) {
    refuse(Failure::InvalidRequest);
  }
  if (found->stopped) refuse(Failure::Stopped);
  create_first_report(home, name, found->text);
}

}  // namespace vesk::desktop::bots
