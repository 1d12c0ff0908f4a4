#include "desktop/bots/conversations/confidential_marks.hpp"

#include <algorithm>

#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kUnreadableMarks =
    "the confidential marks of this conversation cannot be read, so it was left as it is";

}  // namespace

std::optional<TurnPlan> Ledger::plan_of(std::string_view turn) const {
  const auto found = plans.find(std::string(turn));
  if (found == plans.end()) return std::nullopt;
  return found->second;
}

void Ledger::set_plan(std::string_view turn, bool confidential) {
  if (confidential) mark(turn);
  plans.insert_or_assign(std::string(turn), TurnPlan{confidential});
}

bool is_confidential(const Ledger& ledger) {
  return !ledger.marked.empty() ||
         std::any_of(ledger.plans.begin(), ledger.plans.end(),
                     [](const auto& entry) { return entry.second.confidential; });
}

Ledger read_confidential_marks(const HeldFolder& folder) {
  std::string text;
  try {
    text = read_text_no_follow(folder, kConfidentialFile, kWholeFile);
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::NotFound) return {};
    if (e.kind() == NoFollowError::Kind::InvalidData)
      throw BotError::folder_access(kUnreadableMarks);
    throw BotError::folder_access(ipc::error_message(e));
  }
  try {
    return core::json::from_str<Ledger>(text);
  } catch (const core::json::Error&) {
    throw BotError::folder_access(kUnreadableMarks);
  }
}

void write_confidential_marks(const HeldFolder& folder, const Ledger& ledger) {
  try {
    replace_file_no_follow(folder, kConfidentialFile, core::json::to_string_pretty(ledger));
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  } catch (const core::json::Error& e) {
    throw BotError::folder_access(e.message());
  }
}

}  // namespace vesk::desktop::bots
