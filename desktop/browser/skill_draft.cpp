#include "desktop/browser/skill_draft.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "core/files/text.hpp"
#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::browser {

namespace {

constexpr std::size_t kBodyBytes = 65'536;

ipc::AppError invalid(const std::string& message) {
  return ipc::AppError(ipc::IpcErrorKind::InvalidBot, message);
}

ipc::AppError write_failed(const std::string& why) {
  return ipc::AppError(ipc::IpcErrorKind::FileSystem,
                       "the skill draft could not be written: " + why);
}

std::string epoch_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(n < 0 ? 0 : n);
}

}  // namespace

std::string skill_draft_text(const SkillDraft& draft) {
  return "---\nname: " + draft.name + "\ndescription: " +
         core::json::to_string(std::string(core::text::trim(draft.description))) + "\n---\n" +
         draft.body;
}

std::string choose_skill_bot(const PageOwner& owner, const std::optional<std::string>& chosen) {
  if (const auto* bot = std::get_if<page_owner::Bot>(&owner)) {
    if (chosen && *chosen != bot->id) {
      throw invalid("this tab belongs to another bot, so its skill goes to that bot");
    }
    return bot->id;
  }
  if (!chosen) throw invalid("choose the bot that keeps this skill");
  return *chosen;
}

std::vector<bots::BotSkill> write_skill_draft(const std::filesystem::path& bots_root,
                                              const std::string& bot, const SkillDraft& draft) {
  const bots::HeldFolder folder = bots::bot_folder_for_chat(bots_root, bot);
  if (!bots::is_valid_skill_name(draft.name)) {
    throw invalid("a skill name is lowercase letters, digits and hyphens, up to 64 characters");
  }
  const std::string_view description = core::text::trim(draft.description);
  const std::size_t chars = core::files::scalar_count(description);
  if (chars < 1 || chars > bots::kSkillDescriptionLimit) {
    throw invalid("a skill needs a description of 1 to 1024 characters");
  }
  if (core::text::trim(draft.body).empty() || draft.body.size() > kBodyBytes) {
    throw invalid("the steps are empty or longer than 64 KB");
  }
  // The bot can write in its own folder, so the staging folder is made and removed without
  // following a link planted on its way.
  const std::string name = bot + "-" + epoch_nanoseconds();
  std::optional<bots::HeldFolder> drafts;
  std::optional<bots::HeldFolder> held;
  try {
    drafts = bots::create_held_subdir(folder, ".skill-drafts");
    held = bots::create_held_subdir(*drafts, name);
  } catch (const std::exception& e) {
    throw write_failed(ipc::error_message(e));
  }
  struct RemoveStaging {
    const bots::HeldFolder& drafts;
    const std::string& name;
    ~RemoveStaging() {
      try {
        bots::remove_tree_no_follow(drafts, name);
      } catch (const std::exception&) {
        // A draft left behind is harmless and removed by the next one of that name only.
      }
    }
  } remove_staging{*drafts, name};
  try {
    bots::create_file_no_follow(*held, "SKILL.md", skill_draft_text(draft));
  } catch (const std::exception& e) {
    throw write_failed(ipc::error_message(e));
  }
  const std::filesystem::path staging = held->path();
  return bots::add_skill_from_folder(folder, staging);
}

}  // namespace vesk::desktop::browser
