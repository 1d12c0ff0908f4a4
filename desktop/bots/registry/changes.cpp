#include "desktop/bots/registry/changes.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>

#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/rules.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

BotSettings read_record(const HeldFolder& folder) {
  try {
    return read_bot_json_in(folder);
  } catch (const std::exception& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

BotSettings read_record(const std::filesystem::path& root, std::string_view id) {
  return read_record(open_bot_folder(root, id));
}

// One read-change-write of the bot's record under the bot.json lock; `change` answers whether
// the record is to be written.
void change_record(const std::filesystem::path& root, std::string_view id,
                   const std::function<bool(BotSettings&)>& change) {
  std::lock_guard lock(bot_json_lock());
  const HeldFolder folder = open_bot_folder(root, id);
  BotSettings record = read_record(folder);
  if (!change(record)) return;
  try {
    write_bot_json(folder, record);
  } catch (const std::exception& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

}  // namespace

std::mutex& bot_json_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& instructions_lock() {
  static std::mutex lock;
  return lock;
}

ApprovalMode read_approval_mode(const std::filesystem::path& root, std::string_view id) {
  return read_record(root, id).approval_mode;
}

std::optional<std::string> read_default_project(const std::filesystem::path& root,
                                                std::string_view id) {
  return read_record(root, id).default_project_id;
}

std::vector<Grant> read_bot_grants(const std::filesystem::path& root, std::string_view id) {
  return read_record(root, id).projects;
}

std::vector<std::string> read_allowed_commands(const std::filesystem::path& root,
                                               std::string_view id) {
  return read_record(root, id).commands;
}

BotDetail save_bot_instructions(const std::filesystem::path& root, std::string_view id,
                                std::string_view instructions) {
  const std::string text = check_instructions(instructions);
  const HeldFolder folder = open_bot_folder(root, id);
  std::lock_guard lock(instructions_lock());
  try {
    replace_file_no_follow(folder, kInstructionsFile, text);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  return read_bot_detail(root, id);
}

BotDetail update_bot_profile(const std::filesystem::path& root, std::string_view id,
                             const BotProfile& profile) {
  const std::string name = check_bot_name(profile.name);
  const std::optional<std::string> title = check_title(profile.title.value_or(""));
  change_record(root, id, [&](BotSettings& record) {
    record.name = name;
    record.title = title;
    return true;
  });
  return read_bot_detail(root, id);
}

BotDetail update_bot_setup(const std::filesystem::path& root, std::string_view id,
                           const BotSetup& setup) {
  check_provider(setup.provider);
  const std::optional<std::string> model = check_model_name(setup.model.value_or(""));
  const std::optional<std::string> team = check_team_name(setup.team.value_or(""));
  change_record(root, id, [&](BotSettings& record) {
    record.provider = setup.provider;
    record.model = model;
    record.team = team;
    return true;
  });
  return read_bot_detail(root, id);
}

BotDetail adjust_bot_profile(const std::filesystem::path& root, std::string_view id,
                             const ProfileAdjustment& adjustment) {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> title;
  std::optional<std::optional<std::string>> model;
  std::optional<std::optional<std::string>> team;
  if (adjustment.name) name = check_bot_name(*adjustment.name);
  if (adjustment.title) title = check_title(*adjustment.title);
  if (adjustment.color) check_colour(*adjustment.color);
  if (adjustment.model) model = check_model_name(*adjustment.model);
  if (adjustment.team) team = check_team_name(*adjustment.team);
  change_record(root, id, [&](BotSettings& record) {
    if (name) record.name = *name;
    if (title) record.title = *title;
    if (adjustment.color) record.color = *adjustment.color;
    if (model) record.model = *model;
    if (team) record.team = *team;
    return true;
  });
  return read_bot_detail(root, id);
}

ApprovalMode set_approval_mode(const std::filesystem::path& root, std::string_view id,
                               ApprovalMode mode) {
  change_record(root, id, [&](BotSettings& record) {
    record.approval_mode = mode;
    return true;
  });
  return read_approval_mode(root, id);
}

void set_default_project(const std::filesystem::path& root, std::string_view id,
                         const std::optional<std::string>& project_id) {
  change_record(root, id, [&](BotSettings& record) {
    record.default_project_id = project_id;
    return true;
  });
}

void add_bot_grant(const std::filesystem::path& root, std::string_view id, const Grant& grant) {
  change_record(root, id, [&](BotSettings& record) {
    const bool granted = std::any_of(record.projects.begin(), record.projects.end(),
                                     [&](const Grant& g) { return g.id == grant.id; });
    if (granted) return false;
    record.projects.push_back(grant);
    return true;
  });
}

void restore_bot_grant(const std::filesystem::path& root, std::string_view id, const Grant& grant,
                       size_t position) {
  change_record(root, id, [&](BotSettings& record) {
    const bool granted = std::any_of(record.projects.begin(), record.projects.end(),
                                     [&](const Grant& g) { return g.id == grant.id; });
    if (granted) return false;
    const size_t at = std::min(position, record.projects.size());
    record.projects.insert(record.projects.begin() + static_cast<std::ptrdiff_t>(at), grant);
    return true;
  });
}

void revoke_bot_grant(const std::filesystem::path& root, std::string_view id,
                      std::string_view project_id) {
  change_record(root, id, [&](BotSettings& record) {
    std::erase_if(record.projects, [&](const Grant& g) { return g.id == project_id; });
    return true;
  });
}

bool add_allowed_commands(const std::filesystem::path& root, std::string_view id,
                          const std::vector<std::string>& patterns) {
  bool fits = true;
  change_record(root, id, [&](BotSettings& record) {
    std::vector<std::string> commands = record.commands;
    std::unordered_set<std::string> held(commands.begin(), commands.end());
    for (const std::string& pattern : patterns) {
      if (held.insert(pattern).second) commands.push_back(pattern);
    }
    fits = commands.size() <= kMostAllowedCommands;
    if (!fits) return false;
    record.commands = std::move(commands);
    return true;
  });
  return fits;
}

void remove_allowed_command(const std::filesystem::path& root, std::string_view id,
                            std::string_view pattern) {
  change_record(root, id, [&](BotSettings& record) {
    std::erase(record.commands, pattern);
    return true;
  });
}

}  // namespace vesk::desktop::bots
