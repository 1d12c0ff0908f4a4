// Which parts of a conversation are confidential, kept in the conversation folder's
// `confidential.json`: the ids of the marked messages and, per turn (named by the person's
// message that started it), whether the turn was planned as confidential. A confidential
// conversation's replies are never published as reports, nor its pictures by the image tool.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kConfidentialFile = "confidential.json";

struct TurnPlan {
  bool confidential = false;
  bool operator==(const TurnPlan&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TurnPlan, .fields(VESK_FIELD(confidential)))
// clang-format on

// The whole file, one object: an array is no ledger, while a plan also reads from its array form.
// `marked` is written in ascending byte order without repeats, `plans` by key in the same order; a
// repeated plan key read from a file keeps its later entry.
struct Ledger {
  std::set<std::string> marked;
  std::map<std::string, TurnPlan> plans;
  bool operator==(const Ledger&) const = default;

  void mark(std::string_view id) { marked.emplace(id); }
  void unmark(std::string_view id) { marked.erase(std::string(id)); }
  bool is_marked(std::string_view id) const { return marked.contains(std::string(id)); }
  std::optional<TurnPlan> plan_of(std::string_view turn) const;
  // Records the turn's plan; a confidential turn's id is marked as well.
  void set_plan(std::string_view turn, bool confidential);
  void remove_plan(std::string_view turn) { plans.erase(std::string(turn)); }
};
// clang-format off
VESK_JSON_RECORD(Ledger, .object_only().fields(VESK_FIELD(marked).defaulted(), VESK_FIELD(plans).defaulted()))
// clang-format on

// A message is marked, or a turn was planned as confidential.
bool is_confidential(const Ledger& ledger);

// The folder's ledger; a missing file is the empty ledger. Throws BotError FolderAccess, also when
// the file does not read as a ledger ("the confidential marks of this conversation cannot be
// read, so it was left as it is"), so a broken file never passes for "not confidential".
Ledger read_confidential_marks(const HeldFolder& folder);
// Replaces `confidential.json` with the ledger in one rename. Throws BotError FolderAccess.
void write_confidential_marks(const HeldFolder& folder, const Ledger& ledger);

}  // namespace vesk::desktop::bots
