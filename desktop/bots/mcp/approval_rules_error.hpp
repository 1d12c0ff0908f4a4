// The failures of the MCP approval rules file, whose texts the MCP server list errors quote.
#pragma once

#include <string>
#include <string_view>

namespace vesk::desktop::bots {

struct ApprovalRulesError {
  enum class Kind {
    Unreadable,  // the file cannot be read
    SaveFailed,  // writing it failed; `detail` is the I/O error's text
  };
  Kind kind = Kind::Unreadable;
  std::string detail;
};

inline std::string approval_rules_error_text(const ApprovalRulesError& error) {
  if (error.kind == ApprovalRulesError::Kind::Unreadable) {
    return "the approval rules file cannot be read, so the rules cannot be changed until it is "
           "fixed or removed";
  }
  return "could not save the approval rules: " + error.detail;
}

}  // namespace vesk::desktop::bots
