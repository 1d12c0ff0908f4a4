// The person's MCP approval rules of every bot, one file for all (mcp-approvals.json in the
// program's home): bot id -> server name -> "all" or a sorted list of tool names. Every operation
// reads the file anew; writers are serialized, readers see the old or the new file whole.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/agent_forms/small_forms.hpp"
#include "desktop/bots/mcp/approval_rules_error.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kApprovalRulesFileName = "mcp-approvals.json";
inline constexpr size_t kMaxRuleTools = 64;
inline constexpr size_t kMaxRuleToolName = 128;

struct ApprovalRule {
  core::agent_forms::RuleMode mode = core::agent_forms::RuleMode::None;
  std::set<std::string> tools;  // for `Tools`
  bool operator==(const ApprovalRule&) const = default;
};
using BotApprovalRules = std::map<std::string, ApprovalRule>;   // by server name
using ApprovalRules = std::map<std::string, BotApprovalRules>;  // by bot id

// 1 to 128 characters, each an ASCII letter, a digit, "-", "_" or ".".
bool is_rule_tool_name(std::string_view name);

class ApprovalRulesStore {
 public:
  explicit ApprovalRulesStore(std::filesystem::path file) : file_(std::move(file)) {}
  ApprovalRulesStore(const ApprovalRulesStore&) = delete;
  ApprovalRulesStore& operator=(const ApprovalRulesStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // A missing file is no rules; any fault of the file makes the whole of it unreadable.
  std::variant<ApprovalRules, ApprovalRulesError> read() const;
  std::variant<BotApprovalRules, ApprovalRulesError> rules_of_bot(const std::string& bot) const;
  // Stores `All`/`Tools` under the server, or removes it for `None` (and a bot left empty). The
  // caller has checked the server and the tool names.
  std::optional<ApprovalRulesError> set_rule(const std::string& bot, const std::string& server,
                                             const ApprovalRule& rule);

 private:
  std::filesystem::path file_;
  std::mutex write_mutex_;
};

// The file's text: compact, sorted, no final newline.
std::string approval_rules_text(const ApprovalRules& rules);

}  // namespace vesk::desktop::bots
