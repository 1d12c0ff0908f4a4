// The environment every child process of the program starts with.
//
// When the program runs from an AppImage, the launcher's own variables (OWD, ARGV0, APPDIR,
// APPIMAGE) must not leak into children, and the launcher's mount folder must be dropped from
// every search-path list they inherit. The edits are computed once per process; every place
// that starts a child (git, the GitHub CLI, agent tools, ssh, terminal sessions) applies them
// through `apply_child_environment`.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::core::git {

// Process-wide environment edits: removals first, then settings, each in order.
struct ChildEnvironment {
  std::vector<std::string> removals;
  std::vector<std::pair<std::string, std::string>> settings;
};

// Computes the edits for the given environment (name, value pairs in environment order).
// Both lists are empty unless APPIMAGE is set and APPDIR is set and not empty.
ChildEnvironment build_child_environment(
    const std::vector<std::pair<std::string, std::string>>& env);

// The edits for this process, computed from its environment on first use and never again.
const ChildEnvironment& child_environment();

// A child's environment under construction, as NAME=VALUE entries.
class EnvironmentBlock {
 public:
  // A copy of the current process environment.
  static EnvironmentBlock inherit();

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  std::optional<std::string> get(const std::string& name) const;
  // NULL-terminated array for execve/posix_spawn; valid until the block changes.
  char* const* envp();
  // Whether an entry holds a NUL, which the child would read cut short at it.
  bool holds_nul() const;

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// Applies `list` to a block: every removal, then every setting, each in list order. Variables the
// caller sets afterwards win over the list.
void apply_environment_list(const ChildEnvironment& list, EnvironmentBlock& block);

// Applies `child_environment()` to a block.
void apply_child_environment(EnvironmentBlock& block);

}  // namespace vesk::core::git
