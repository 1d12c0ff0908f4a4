#include "core/git/filter_overrides.hpp"

#include "core/git/text_lines.hpp"

namespace vesk::core::git {

std::vector<std::string> filter_overrides(GitCommand query) {
  std::string names;
  try {
    names = run_git_bytes(query.add({"config", "--null", "--name-only", "--get-regexp",
                                     "^filter\\..*\\.(clean|smudge|process|required)$"}));
  } catch (const GitError& error) {
    if (error.kind() == GitErrorKind::Failed && error.stderr_text().empty()) return {};
    throw;
  }
  std::vector<std::string> overrides;
  for (std::string_view name : split_nul_records(names)) {
    if (name.empty()) continue;
    overrides.emplace_back("-c");
    overrides.push_back(std::string(name) + (name.ends_with(".required") ? "=false" : "="));
  }
  return overrides;
}

}  // namespace vesk::core::git
