#include "desktop/bots/registry/catalogue_commands.hpp"

#include <string>

#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/new_bot_policy.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_catalogue_commands(ipc::CommandTable& table) {
  table.add("bots_list", {"root"}, "", [](State<BotsRoot> root) { return list_bots(root->path); });
  table.add("bots_get", {"root", "id"}, "",
            [](State<BotsRoot> root, std::string id) { return read_bot_detail(root->path, id); });
  table.add("bots_create", {"root", "bot"}, "", [](State<BotsRoot> root, NewBot bot) {
    // The policy is held per call: a failed creation takes back only the entry its own reset made.
    ExecutionPolicyOfNewBots policy(root->path);
    return create_bot_folder(root->path, bot, policy);
  });
  table.add("bots_update_profile", {"root", "id", "profile"}, "",
            [](State<BotsRoot> root, std::string id, BotProfile profile) {
              return update_bot_profile(root->path, id, profile);
            });
  table.add("bots_update_instructions", {"root", "id", "instructions"}, "",
            [](State<BotsRoot> root, std::string id, std::string instructions) {
              return save_bot_instructions(root->path, id, instructions);
            });
}

}  // namespace vesk::desktop::bots
