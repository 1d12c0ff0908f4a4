// Creating bots: from the create form and the command line (a folder named after the bot's name)
// and from an approved bot request (a folder named after the request, so approving it twice
// yields one bot). No lock is taken: the file system separates creations that race for a name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/bots/registry/record.hpp"

namespace vesk::desktop::bots {

// The execution-policy entry every new bot starts with, kept by the execution policy
// (ExecutionPolicyOfNewBots).
class NewBotPolicy {
 public:
  virtual ~NewBotPolicy() = default;
  // Gives bot `id` the policy of a new bot; throws std::exception carrying the policy's message.
  virtual void reset(const std::string& id) = 0;
  // Forgets the entry that `reset` made for a bot whose creation then failed.
  virtual void remove(const std::string& id) = 0;
};

// The record of a bot made without a form.
BotSettings default_bot_settings();

// The instructions of a bot made without a form, written without a final line break.
inline constexpr std::string_view kDefaultBotInstructions =
    "Você é a Ivra, uma assistente pessoal de rotina. Você não é um agente de programação: não "
    "escreve nem altera código, e responde em português, de forma breve.";

// The bot `<root>/<id>`, made whole where it is not: the root and the folder are created when
// missing, and the default instructions and the default record are written where
// `INSTRUCTIONS.md` or `bot.json` is missing. Existing entries are never changed. Throws
// BotError (FolderAccess): "invalid bot id" for an id that fails the rule, else the file
// system's failure; and those of `open_bot_folder` for what is there.
HeldFolder ensure_bot_folder(const std::filesystem::path& root, std::string_view id);
// The existing bot `<root>/<id>` (`open_bot_folder`, so BotNotFound once it is deleted), with the
// default instructions written where `INSTRUCTIONS.md` is missing. Never creates a folder or a
// record: what runs a bot's turn must not bring back a bot the person deleted meanwhile.
HeldFolder fill_in_bot_folder(const std::filesystem::path& root, std::string_view id);

// The record a new bot starts with; the rules run in the order name, colour, provider,
// instructions, team, model, and the first failure is thrown as its BotError.
BotSettings validate_new_bot(const NewBot& bot);
inline void check_new_bot(const NewBot& bot) {
  validate_new_bot(bot);
}

// Writes `INSTRUCTIONS.md` (the text unchanged) and then `bot.json` into the folder. Throws
// NoFollowError.
void write_new_bot_files(const HeldFolder& folder, const BotSettings& record,
                         std::string_view instructions);

// Creates the bot in `<root>/<slug>`, or `<slug>-2` up to `<slug>-999` when taken, creating the
// root when missing. Throws BotError; a failed creation leaves no folder behind.
BotSummary create_bot_folder(const std::filesystem::path& root, const NewBot& bot,
                             NewBotPolicy& policy);

// Creates the bot of an approved request in `<root>/requested-<uuid>`, made complete under a
// temporary name and moved into place without replacing anything; when that bot exists already
// (made earlier, or by a concurrent approval) it is answered unchanged. Throws BotError.
BotSummary create_requested_bot(const std::filesystem::path& root, std::string_view request_id,
                                const NewBot& bot, NewBotPolicy& policy);

}  // namespace vesk::desktop::bots
