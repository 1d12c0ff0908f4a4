// Deleting a bot: its folder with everything in it, then its background commands, then its
// members in every team with those below them. The folder goes while no answer of the bot can
// start; what follows the folder never fails the deletion.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vesk::desktop::bots {

// The conversations' set of running answers, each keyed by the bot id, ":" and the thread id.
// The program finds it as the app-wide state of this type, once the chat registers one.
class AnsweringBots {
 public:
  virtual ~AnsweringBots() = default;
  // Runs `body` under the set's lock when no answer of the bot runs; throws BotError BotBusy, and
  // runs nothing, when one does. An answer that starts registers under the same lock.
  virtual void without_answers(std::string_view bot_id, const std::function<void()>& body) = 0;
  // Drops what the set keeps in memory of a bot whose folder was removed.
  virtual void forget_bot(std::string_view /*bot_id*/) {}
};

// The channels a bot is a member of. The program finds it as the app-wide state of this type,
// once the channel chat registers one.
class ChannelMemberships {
 public:
  virtual ~ChannelMemberships() = default;
  // Takes the bot out of every channel that lists it.
  virtual void leave_channels(std::string_view bot_id) = 0;
};

// Whether the answer key is one of the bot's: it begins with the id followed by ":", so "ana"
// does not own "ana-2:t1".
bool is_answer_of_bot(std::string_view key, std::string_view bot_id);

// What deletion reaches beyond the folder.
struct BotDeletionParts {
  // None while the program tracks no answers.
  AnsweringBots* answering = nullptr;
  // None while the program has no channels.
  ChannelMemberships* channels = nullptr;
  // Takes the bot's commands out of the command table and ends each one's session.
  std::function<void(std::string_view bot_id)> stop_commands;
  // Takes the bot's members, and every member below them, out of every team and ends their
  // sessions; answers how many went. Throws on failure.
  std::function<size_t(std::string_view bot_id)> remove_team_members;
};

// Removes the bot's folder (links inside are removed, never their targets), then takes it out of
// every channel, stops its commands and takes it out of the teams. Answers whether any team member
// was removed. Throws BotError: BotBusy while one of its threads answers, BotNotFound for no such
// bot, FolderAccess when the folder could not be removed completely; in each case nothing after the
// folder runs. A failed channel or team removal is logged as a warning; the latter answers false.
bool delete_bot_everywhere(const std::filesystem::path& root, std::string_view bot_id,
                           const BotDeletionParts& parts);

}  // namespace vesk::desktop::bots
