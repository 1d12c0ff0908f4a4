#include "desktop/remote/host_setup_report.hpp"

#include <array>
#include <utility>

#include "core/json/text.hpp"

namespace vesk::desktop::remote {

namespace {

template <class T, size_t N>
std::optional<T> word_of(std::string_view word,
                         const std::array<std::pair<std::string_view, T>, N>& table) {
  for (const auto& [text, value] : table) {
    if (text == word) return value;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, RequirementState>, 4> kStates = {{
    {"ready", RequirementState::Ready},
    {"missing", RequirementState::Missing},
    {"outdated", RequirementState::Outdated},
    {"unavailable", RequirementState::Unavailable},
}};
constexpr std::array<std::pair<std::string_view, std::optional<HostSetupManager>>, 7> kManagers = {{
    {"apt", HostSetupManager::Apt},
    {"dnf", HostSetupManager::Dnf},
    {"yum", HostSetupManager::Yum},
    {"pacman", HostSetupManager::Pacman},
    {"zypper", HostSetupManager::Zypper},
    {"apk", HostSetupManager::Apk},
    {"none", std::nullopt},
}};
constexpr std::array<std::pair<std::string_view, HostSetupPrivilege>, 4> kPrivileges = {{
    {"root", HostSetupPrivilege::Root},
    {"sudo", HostSetupPrivilege::Sudo},
    {"sudo_prompt", HostSetupPrivilege::SudoPrompt},
    {"manual", HostSetupPrivilege::Manual},
}};
constexpr std::array<std::pair<std::string_view, HostSetupResult>, 4> kResults = {{
    {"checked", HostSetupResult::Checked},
    {"installed", HostSetupResult::Installed},
    {"install_failed", HostSetupResult::InstallFailed},
    {"manual_required", HostSetupResult::ManualRequired},
}};

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::optional<HostSetupReport> report_of(std::string_view rest) {
  const std::vector<std::string_view> words = words_of(rest);
  if (words.size() != 5) return std::nullopt;
  const auto git = word_of(words[0], kStates);
  const auto gh = word_of(words[1], kStates);
  const auto manager = word_of(words[2], kManagers);
  const auto privilege = word_of(words[3], kPrivileges);
  const auto result = word_of(words[4], kResults);
  if (!git || !gh || !manager || !privilege || !result) return std::nullopt;
  return HostSetupReport{
      .git = *git, .gh = *gh, .manager = *manager, .privilege = *privilege, .result = *result};
}

}  // namespace

std::optional<HostSetupReport> parse_host_setup_report(std::string_view output) {
  if (!core::json::text::valid_utf8(output)) return std::nullopt;
  const std::string prefix = std::string(kHostSetupMarker) + " ";
  std::optional<std::string_view> found;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(prefix)) {
      if (found) return std::nullopt;
      found = line.substr(prefix.size());
    }
    start = end + 1;
  }
  if (!found) return std::nullopt;
  return report_of(*found);
}

std::string host_setup_package_words(const std::vector<HostSetupPackage>& packages) {
  std::string words;
  for (HostSetupPackage package : packages) {
    if (!words.empty()) words += ' ';
    words += host_setup_package_name(package);
  }
  return words;
}

std::string host_setup_remote_command(const std::vector<HostSetupPackage>& packages) {
  if (packages.empty()) return "exec sh -s -- check";
  return "exec sh -s -- install " + host_setup_package_words(packages);
}

std::string_view host_setup_package_name(HostSetupPackage package) {
  return package == HostSetupPackage::Git ? "git" : "gh";
}

bool is_valid_package_list(const std::vector<HostSetupPackage>& packages) {
  return packages.size() == 1 || (packages.size() == 2 && packages[0] != packages[1]);
}

}  // namespace vesk::desktop::remote
