// The bots' execution policy: `bot-execution-policy.json` beside the bots root, one entry per bot
// saying where the agent workers it starts may run commands. In "worktree" mode a worker must
// stay isolated to its worktree unless the person allowed its host, always or for one pending
// task; in "legacy" mode nothing is checked. A bot without an entry, and every bot while the file
// is missing, counts as "worktree" with no hosts and no grants: "legacy" holds only as a choice
// stored for the bot.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kExecutionPolicyName = "bot-execution-policy.json";
inline constexpr size_t kExecutionPolicyMaxBytes = 262144;
// The most hosts and one-task grants one bot holds together.
inline constexpr size_t kMaxHostPermissions = 256;

enum class ExecutionMode { Legacy, Worktree };
VESK_JSON_UNIT_ENUM(ExecutionMode, .module("vesk_ide_lib::bots::bot_execution_policy")
                                       .variants(VESK_UNIT(Legacy), VESK_UNIT(Worktree)))

enum class HostGrantChange { Allow, AllowTask, Revoke, RevokeTask };
VESK_JSON_UNIT_ENUM(HostGrantChange, .module("vesk_ide_lib::bots::bot_execution_policy")
                                         .variants(VESK_UNIT(Allow), VESK_UNIT(AllowTask),
                                                   VESK_UNIT(Revoke), VESK_UNIT(RevokeTask)))

// A one-task host grant, and equally a worker's request to run: a grant applies to a request
// only when all four values are equal byte for byte.
struct Once {
  std::string host;
  // The work origin key of the conversation the task came from.
  std::string origin;
  std::string member;
  std::string worktree;
  bool operator==(const Once&) const = default;
};
VESK_JSON_RECORD(Once, .closed().fields(VESK_FIELD(host), VESK_FIELD(origin), VESK_FIELD(member),
                                        VESK_FIELD(worktree)))

struct BotPolicy {
  ExecutionMode mode = ExecutionMode::Worktree;
  // Always-allowed host ids, in byte order, each once.
  std::vector<std::string> hosts;
  // Task id → its one-task grant.
  std::map<std::string, Once> once;
  bool operator==(const BotPolicy&) const = default;
};
VESK_JSON_RECORD(BotPolicy, .closed().fields(VESK_FIELD(mode), VESK_FIELD(hosts), VESK_FIELD(once)))

// Bot id → its entry, in byte order.
using ExecutionPolicyFile = std::map<std::string, BotPolicy>;

// A failed read or change; the text is the sentence the person or the bot sees. It may pass on
// the team store's or a host's text, so the whole text is `message()`.
class ExecutionPolicyError : public std::runtime_error, public core::WholeTextError {
 public:
  explicit ExecutionPolicyError(const std::string& text)
      : std::runtime_error(text), WholeTextError(text) {}
};

// A pending task whose one-task grant changes: its id and where it runs.
struct HostTask {
  std::string id;
  Once grant;
};

enum class HostAccess {
  Unrestricted,   // the bot is in "legacy" mode
  AlwaysAllowed,  // the host is among the bot's hosts
  OneTask,        // a one-task grant applies
};

// The bot's hosts and the task ids of its one-task grants, both in byte order.
struct BotHostGrants {
  std::vector<std::string> hosts;
  std::vector<std::string> task_ids;
};

// The whole file; a missing one is empty. Never follows a link; refuses anything but a regular
// file of this user of at most 262,144 bytes, and any key, type or value the records do not name.
// Every function here throws ExecutionPolicyError.
ExecutionPolicyFile load_execution_policy_file(const std::filesystem::path& bots_root);

// The one reading of a bot's entry: the stored one, else "worktree" with no hosts and no grants.
BotPolicy bot_policy_of(const ExecutionPolicyFile& file, std::string_view bot);

ExecutionMode read_execution_mode(const std::filesystem::path& bots_root, std::string_view bot);
BotHostGrants read_bot_execution_policy(const std::filesystem::path& bots_root,
                                        std::string_view bot);

// Changes, each under the policy lock over one load-change-write.
// Removes the bot's entry (nothing is written when it has none).
void remove_execution_policy(const std::filesystem::path& bots_root, std::string_view bot);
// Removes the bot's entry only while it still is what a reset leaves ("worktree", no hosts, no
// grants), so that a change made meanwhile stays; true when it was removed.
bool remove_reset_execution_policy(const std::filesystem::path& bots_root, std::string_view bot);
// Sets the entry to "worktree" with no hosts and no grants; true when the bot had no entry.
bool reset_execution_policy(const std::filesystem::path& bots_root, std::string_view bot);
// A switch to the other mode drops every host and grant; the same mode keeps them.
void write_execution_mode(const std::filesystem::path& bots_root, std::string_view bot,
                          ExecutionMode mode);
// "allowTask" and "revokeTask" need `task`, whose host must be `host`.
void change_host_grant(const std::filesystem::path& bots_root, std::string_view bot,
                       std::string_view host, HostGrantChange change,
                       const std::optional<HostTask>& task);

// Whether a worker of the bot may run where `request` says. With `consume`, a one-task grant that
// applies is used up (under the policy lock, after a fresh load), so that of two starts on one
// grant only the first passes.
HostAccess check_host_access(const std::filesystem::path& bots_root, std::string_view bot,
                             const Once& request, const std::optional<std::string>& task_id,
                             bool consume);

}  // namespace vesk::desktop::bots
