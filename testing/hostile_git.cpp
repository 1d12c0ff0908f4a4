#include "testing/hostile_git.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "testing/temp_dir.hpp"

namespace vesk::testing {
namespace {

const char* const kHooks[] = {"pre-commit",        "prepare-commit-msg", "commit-msg",
                              "post-commit",       "pre-merge-commit",   "post-merge",
                              "post-checkout",     "post-rewrite",       "reference-transaction",
                              "post-index-change", "pre-auto-gc",        "pre-push",
                              "pre-rebase",        "fsmonitor-watchman"};

void write_script(const std::filesystem::path& path, const std::filesystem::path& marker) {
  write_file(path, "#!/bin/sh\ntouch '" + marker.native() + "'\ncat\n");
  ::chmod(path.c_str(), 0755);
}

}  // namespace

HostileGit::HostileGit(const std::filesystem::path& dir) : dir_(dir), markers_(dir / "markers") {
  std::filesystem::create_directories(markers_);
  for (const char* hook : kHooks) write_script(dir_ / "hooks" / hook, markers_ / hook);
  for (const char* name : {"fsmonitor", "clean", "smudge", "process", "plain-clean", "plain-smudge",
                           "textconv", "diff-command", "ssh-command"}) {
    write_script(script(name), markers_ / name);
  }
}

std::filesystem::path HostileGit::script(const std::string& name) const {
  const auto path = dir_ / "bin" / name;
  if (!std::filesystem::exists(path)) write_script(path, markers_ / name);
  return path;
}

std::string HostileGit::config(const std::string& ext_rewrite_of) const {
  std::string text = "[core]\n\tfsmonitor = " + (dir_ / "bin" / "fsmonitor").native() +
                     "\n\thooksPath = " + (dir_ / "hooks").native() +
                     "\n\tsshCommand = " + (dir_ / "bin" / "ssh-command").native() +
                     "\n[filter \"hostile\"]\n\tclean = " + (dir_ / "bin" / "clean").native() +
                     "\n\tsmudge = " + (dir_ / "bin" / "smudge").native() +
                     "\n\tprocess = " + (dir_ / "bin" / "process").native() +
                     "\n\trequired = true\n[filter \"hostile-plain\"]\n\tclean = " +
                     (dir_ / "bin" / "plain-clean").native() +
                     "\n\tsmudge = " + (dir_ / "bin" / "plain-smudge").native() +
                     "\n[diff \"hostile\"]\n\ttextconv = " + (dir_ / "bin" / "textconv").native() +
                     "\n\tcommand = " + (dir_ / "bin" / "diff-command").native() + "\n";
  if (!ext_rewrite_of.empty()) {
    text += "[url \"ext::sh -c touch% " + (markers_ / "ext").native() +
            "% #\"]\n\tinsteadOf = " + ext_rewrite_of + "\n";
  }
  return text;
}

void HostileGit::arm_repository(const std::filesystem::path& git_dir) const {
  const auto file = git_dir / "config";
  write_file(file, read_file(file) + config());
}

std::vector<std::string> HostileGit::ran() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(markers_)) {
    names.push_back(entry.path().filename().native());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace vesk::testing
