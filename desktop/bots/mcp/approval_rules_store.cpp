#include "desktop/bots/mcp/approval_rules_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/fs/atomic_write.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::bots {

namespace fs = std::filesystem;
namespace json = core::json;
using core::agent_forms::RuleMode;

namespace {

ApprovalRulesError unreadable() {
  return {ApprovalRulesError::Kind::Unreadable, {}};
}

// The rule a server's value stands for; nullopt when the value breaks the file's form. An empty
// array is no rule (mode `None`).
std::optional<ApprovalRule> rule_of(const json::Value& value) {
  if (value.is_string()) {
    if (value.as_string() != "all") return std::nullopt;
    return ApprovalRule{RuleMode::All, {}};
  }
  if (!value.is_array()) return std::nullopt;
  ApprovalRule rule{RuleMode::Tools, {}};
  for (const json::Value& element : value.as_array()) {
    if (!element.is_string() || !is_rule_tool_name(element.as_string())) return std::nullopt;
    rule.tools.insert(element.as_string());
    if (rule.tools.size() > kMaxRuleTools) return std::nullopt;
  }
  if (rule.tools.empty()) rule.mode = RuleMode::None;
  return rule;
}

}  // namespace

bool is_rule_tool_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxRuleToolName) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::variant<ApprovalRules, ApprovalRulesError> ApprovalRulesStore::read() const {
  std::string text;
  {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return ApprovalRules{};
      return unreadable();
    }
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    const bool failed = got < 0;
    ::close(fd);
    if (failed) return unreadable();
  }
  json::Value value;
  try {
    value = json::parse(text);
  } catch (const std::exception&) {
    return unreadable();
  }
  if (!value.is_object()) return unreadable();
  ApprovalRules rules;
  for (const auto& [bot, servers] : value.as_object()) {
    if (!servers.is_object()) return unreadable();
    BotApprovalRules& of_bot = rules[bot];  // a bot without rules stays, written back as {}
    for (const auto& [server, rule_value] : servers.as_object()) {
      auto rule = rule_of(rule_value);
      if (!rule) return unreadable();
      if (rule->mode == RuleMode::None) {
        of_bot.erase(server);
      } else {
        of_bot[server] = std::move(*rule);
      }
    }
  }
  return rules;
}

std::variant<BotApprovalRules, ApprovalRulesError> ApprovalRulesStore::rules_of_bot(
    const std::string& bot) const {
  auto all = read();
  if (auto* error = std::get_if<ApprovalRulesError>(&all)) return *error;
  auto& rules = std::get<ApprovalRules>(all);
  auto found = rules.find(bot);
  if (found == rules.end()) return BotApprovalRules{};
  return std::move(found->second);
}

std::optional<ApprovalRulesError> ApprovalRulesStore::set_rule(const std::string& bot,
                                                               const std::string& server,
                                                               const ApprovalRule& rule) {
  std::lock_guard lock(write_mutex_);
  auto all = read();
  if (auto* error = std::get_if<ApprovalRulesError>(&all)) return *error;
  auto& rules = std::get<ApprovalRules>(all);
  BotApprovalRules& of_bot = rules[bot];
  if (rule.mode == RuleMode::None || (rule.mode == RuleMode::Tools && rule.tools.empty())) {
    of_bot.erase(server);
  } else {
    of_bot[server] = rule;
  }
  if (of_bot.empty()) rules.erase(bot);
  try {
    core::fs::write_file_atomically(file_, approval_rules_text(rules), 0600);
  } catch (const std::system_error& error) {
    return ApprovalRulesError{ApprovalRulesError::Kind::SaveFailed, error.code().message()};
  }
  return std::nullopt;
}

std::string approval_rules_text(const ApprovalRules& rules) {
  json::Object file;
  for (const auto& [bot, servers] : rules) {
    json::Object of_bot;
    for (const auto& [server, rule] : servers) {
      if (rule.mode == RuleMode::All) {
        of_bot.append_new(server, json::Value("all"));
      } else {
        json::Array tools(rule.tools.begin(), rule.tools.end());
        of_bot.append_new(server, json::Value(std::move(tools)));
      }
    }
    file.append_new(bot, json::Value(std::move(of_bot)));
  }
  return json::to_string(json::Value(std::move(file)));
}

}  // namespace vesk::desktop::bots
