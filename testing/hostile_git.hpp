// Git configuration that would run programs if git obeyed it: an fsmonitor hook, a hooks folder
// with every hook, a filter driver with a long-running process on every file and one with clean
// and smudge commands on *.txt, a diff driver with a textconv and an external diff command on
// every file, an ssh command, and (for the home folder) a URL rewrite to the ext:: transport. Each
// program only creates a marker file, so a test proves that nothing ran by finding the marker
// folder empty.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::testing {

class HostileGit {
 public:
  // Scripts and the (empty) marker folder under `dir`.
  explicit HostileGit(const std::filesystem::path& dir);

  // The configuration text naming every script; `ext_rewrite_of` adds a url.<ext::…>.insteadOf
  // for that prefix when not empty.
  std::string config(const std::string& ext_rewrite_of = "") const;
  // Appends config() to a repository's own configuration file.
  void arm_repository(const std::filesystem::path& git_dir) const;
  // The `.gitattributes` lines that put every file through the filter and diff drivers.
  static constexpr const char* kAttributes =
      "* filter=hostile diff=hostile\n*.txt filter=hostile-plain\n";
  // A script that records that it ran, for GIT_SSH_COMMAND and the like.
  std::filesystem::path script(const std::string& name) const;

  // The markers of the programs that ran.
  std::vector<std::string> ran() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path markers_;
};

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace vesk::testing
