// Reading and changing one bot's record and instructions. Every change of a `bot.json` holds the
// process-wide bot.json lock from resolving the folder to the end of the write, and every write of
// `INSTRUCTIONS.md` the instructions lock, so two changes never interleave; readers take no lock,
// since each file is replaced by one rename. Values are checked before any file is touched.
// Failures are BotError values.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/registry/record.hpp"

namespace vesk::desktop::bots {

// The locks that other writers of these files (the home documents, the bot commands) share.
std::mutex& bot_json_lock();
std::mutex& instructions_lock();

// The most allowed command patterns a bot keeps.
inline constexpr size_t kMostAllowedCommands = 50;

ApprovalMode read_approval_mode(const std::filesystem::path& root, std::string_view id);
// The stored id, whether or not that project is still registered.
std::optional<std::string> read_default_project(const std::filesystem::path& root,
                                                std::string_view id);
std::vector<Grant> read_bot_grants(const std::filesystem::path& root, std::string_view id);
std::vector<std::string> read_allowed_commands(const std::filesystem::path& root,
                                               std::string_view id);

// Stores the trimmed instructions and returns the new detail.
BotDetail save_bot_instructions(const std::filesystem::path& root, std::string_view id,
                                std::string_view instructions);
// Sets the name and the title (none when absent or blank).
BotDetail update_bot_profile(const std::filesystem::path& root, std::string_view id,
                             const BotProfile& profile);
// Sets the provider, the model and the team (none when absent or blank).
BotDetail update_bot_setup(const std::filesystem::path& root, std::string_view id,
                           const BotSetup& setup);

// The profile change a bot asks for itself: only the given values change, and a given blank
// title, model or team clears it. The provider is not among them.
struct ProfileAdjustment {
  std::optional<std::string> name;
  std::optional<std::string> title;
  std::optional<std::string> color;
  std::optional<std::string> model;
  std::optional<std::string> team;
};
BotDetail adjust_bot_profile(const std::filesystem::path& root, std::string_view id,
                             const ProfileAdjustment& adjustment);

// Stores the mode and returns the mode read back from the file.
ApprovalMode set_approval_mode(const std::filesystem::path& root, std::string_view id,
                               ApprovalMode mode);
void set_default_project(const std::filesystem::path& root, std::string_view id,
                         const std::optional<std::string>& project_id);
// Adds the grant unless one with its id is there (then nothing is written).
void add_bot_grant(const std::filesystem::path& root, std::string_view id, const Grant& grant);
// Puts a grant back at its former place in the list (the end when the list is shorter now),
// unless one with its id is there.
void restore_bot_grant(const std::filesystem::path& root, std::string_view id, const Grant& grant,
                       size_t position);
// Removes every grant of the project.
void revoke_bot_grant(const std::filesystem::path& root, std::string_view id,
                      std::string_view project_id);
// Appends each pattern not yet held and writes the record (also when every pattern was held);
// false, with nothing written, when the list would pass 50.
bool add_allowed_commands(const std::filesystem::path& root, std::string_view id,
                          const std::vector<std::string>& patterns);
// Removes every entry equal to the pattern.
void remove_allowed_command(const std::filesystem::path& root, std::string_view id,
                            std::string_view pattern);

}  // namespace vesk::desktop::bots
