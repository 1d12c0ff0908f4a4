#include "core/git/child_environment.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>

extern char** environ;

namespace vesk::core::git {
namespace {

// True when `element` names `dir` or a path below it, compared component by component.
bool lies_inside(const std::filesystem::path& dir, const std::filesystem::path& element) {
  auto e = element.begin();
  for (const auto& part : dir) {
    if (part.empty()) break;  // a trailing separator leaves an empty last component
    if (e == element.end() || part != *e) return false;
    ++e;
  }
  return true;
}

std::vector<std::string> split_path_list(const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t colon = value.find(':', start);
    parts.push_back(value.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

}  // namespace

ChildEnvironment build_child_environment(
    const std::vector<std::pair<std::string, std::string>>& env) {
  const std::string* appdir = nullptr;
  const std::string* appimage = nullptr;
  // The first variable of each name counts, as a lookup of the environment finds it.
  for (const auto& [name, value] : env) {
    if (name == "APPDIR" && appdir == nullptr) appdir = &value;
    if (name == "APPIMAGE" && appimage == nullptr) appimage = &value;
  }
  ChildEnvironment result;
  if (appdir == nullptr || appimage == nullptr || appdir->empty()) return result;
  const std::filesystem::path mount(*appdir);
  for (const auto& [name, value] : env) {
    if (name == "OWD" || name == "ARGV0" || name == "APPDIR" || name == "APPIMAGE") {
      result.removals.push_back(name);
      continue;
    }
    std::vector<std::string> kept;
    bool dropped = false;
    for (auto& element : split_path_list(value)) {
      if (lies_inside(mount, element)) {
        dropped = true;
      } else {
        kept.push_back(std::move(element));
      }
    }
    if (!dropped) continue;
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) joined += ':';
      joined += kept[i];
    }
    if (joined.empty()) {
      result.removals.push_back(name);
    } else {
      result.settings.emplace_back(name, std::move(joined));
    }
  }
  return result;
}

const ChildEnvironment& child_environment() {
  static const ChildEnvironment edits = [] {
    std::vector<std::pair<std::string, std::string>> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      size_t eq = text.find('=');
      if (eq == std::string_view::npos) continue;
      env.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return build_child_environment(env);
  }();
  return edits;
}

EnvironmentBlock EnvironmentBlock::inherit() {
  EnvironmentBlock block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    block.entries_.emplace_back(*entry);
  }
  return block;
}

void EnvironmentBlock::set(const std::string& name, const std::string& value) {
  unset(name);
  entries_.push_back(name + "=" + value);
}

void EnvironmentBlock::unset(const std::string& name) {
  std::erase_if(entries_, [&](const std::string& entry) {
    return entry.size() > name.size() && entry[name.size()] == '=' &&
           entry.compare(0, name.size(), name) == 0;
  });
}

bool EnvironmentBlock::holds_nul() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const std::string& entry) {
    return entry.find('\0') != std::string::npos;
  });
}

std::optional<std::string> EnvironmentBlock::get(const std::string& name) const {
  for (const auto& entry : entries_) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        entry.compare(0, name.size(), name) == 0) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

char* const* EnvironmentBlock::envp() {
  pointers_.clear();
  for (auto& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
  return pointers_.data();
}

void apply_environment_list(const ChildEnvironment& list, EnvironmentBlock& block) {
  for (const auto& name : list.removals) block.unset(name);
  for (const auto& [name, value] : list.settings) block.set(name, value);
}

void apply_child_environment(EnvironmentBlock& block) {
  apply_environment_list(child_environment(), block);
}

}  // namespace vesk::core::git
