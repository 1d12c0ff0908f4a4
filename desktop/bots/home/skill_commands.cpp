#include "desktop/bots/home/skill_commands.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/bots/home/skill_staging.hpp"
#include "desktop/bots/home/skills.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/main_window.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {

using ipc::State;
using ipc::Window;

void register_skill_commands(ipc::CommandTable& table) {
  table.add("bots_skills", {"root", "id"}, " The bot's enabled skills.",
            [](State<BotsRoot> root, std::string id) {
              return list_installed_skills(open_bot_folder(root->path, id));
            });
  table.add("bots_skills_inventory", {"root", "id"}, " The bot's enabled and disabled skills.",
            [](State<BotsRoot> root, std::string id) {
              return list_managed_skills(open_bot_folder(root->path, id));
            });
  table.add("bots_skill_preview", {"root", "id", "path"},
            " Stages a chosen folder and shows what installing it would write.",
            [](State<BotsRoot> root, std::string id, std::string path) {
              open_bot_folder(root->path, id);
              return preview_skill_folder(check_skill_source_folder(root->path, path));
            });
  table.add("bots_skill_inspect", {"root", "id", "name"}, " The contents of an installed skill.",
            [](State<BotsRoot> root, std::string id, std::string name) {
              return inspect_installed_skill(open_bot_folder(root->path, id), name);
            });
  table.add("bots_skill_install_reviewed", {"window", "root", "id", "path", "name", "digest"},
            " Installs a reviewed folder when it still has the reviewed name and digest.",
            [](Window window, State<BotsRoot> root, std::string id, std::string path,
               std::string name, std::string digest) {
              require_main_window(window);
              const HeldFolder bot = open_bot_folder(root->path, id);
              install_skill(bot, check_skill_source_folder(root->path, path), name, digest);
              return list_managed_skills(bot);
            });
  table.add(
      "bots_skill_set_enabled", {"window", "root", "id", "name", "enabled"},
      " Enables or disables an installed skill.",
      [](Window window, State<BotsRoot> root, std::string id, std::string name, bool enabled) {
        require_main_window(window);
        return set_skill_enabled(open_bot_folder(root->path, id), name, enabled);
      });
  table.add("bots_skill_add", {"window", "root", "id", "path"},
            " Installs a chosen folder in one step.",
            [](Window window, State<BotsRoot> root, std::string id, std::string path) {
              require_main_window(window);
              const HeldFolder bot = open_bot_folder(root->path, id);
              return add_skill_from_folder(bot, check_skill_source_folder(root->path, path));
            });
  table.add("bots_skill_remove", {"root", "id", "name"}, " Removes an installed skill.",
            [](State<BotsRoot> root, std::string id, std::string name) {
              return remove_installed_skill(open_bot_folder(root->path, id), name);
            });
}

}  // namespace vesk::desktop::bots
