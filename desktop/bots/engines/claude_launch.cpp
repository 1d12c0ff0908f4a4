#include "desktop/bots/engines/claude_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "core/agents/hook_command.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::bots {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

constexpr std::string_view kActionsServer = "vesk-actions";

json::Value path_text(const fs::path& path) {
  const std::string text = path.string();
  if (!core::fs::is_valid_utf8(text)) {
    throw std::invalid_argument("a folder path cannot be written as text: " +
                                core::fs::to_lossy_utf8(text));
  }
  return json::Value(text);
}

json::Array memory_excludes(const fs::path& folder, const fs::path& home) {
  json::Array excludes{path_text(home / ".claude" / "CLAUDE.md")};
  fs::path current = folder;
  for (;;) {
    excludes.push_back(path_text(current / "CLAUDE.md"));
    excludes.push_back(path_text(current / ".claude" / "CLAUDE.md"));
    const fs::path parent = current.parent_path();
    if (parent == current || parent.empty()) break;
    current = parent;
  }
  return excludes;
}

}  // namespace

std::string run_folder_name(std::string_view run_name) {
  if (run_name.empty()) return "turn";
  std::string name(run_name);
  for (char& c : name) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!kept) c = '_';
  }
  return name;
}

std::string gate_matcher(const std::map<std::string, TurnMcpServer>& gated) {
  std::string matcher = "mcp__(";
  bool first = true;
  for (const auto& [name, server] : gated) {  // a std::map is in byte order
    if (!first) matcher += "|";
    matcher += name;
    first = false;
  }
  matcher += ")__.*";
  if (gated.contains(std::string(kActionsServer))) matcher += "|Bash";
  return matcher;
}

bool carries_gate_hook(const ClaudeTurnSetup& setup) {
  return setup.gate_program_path && !setup.gated_servers.empty();
}

std::string claude_settings_json(const ClaudeTurnSetup& setup, const fs::path& folder,
                                 const fs::path& home) {
  json::Object settings;
  settings.append_new("claudeMdExcludes", memory_excludes(folder, home));
  settings.append_new("disableBundledSkills", true);
  settings.append_new("skillOverrides", json::Object{{"plugin-authoring", "off"}});
  if (carries_gate_hook(setup)) {
    json::Object hook{
        {"type", "command"},
        {"command", core::agents::gate_hook_command(*setup.gate_program_path, "claude")},
        {"timeout", 20}};
    json::Object group{{"matcher", gate_matcher(setup.gated_servers)},
                       {"hooks", json::Array{std::move(hook)}}};
    settings.append_new("hooks", json::Object{{"PreToolUse", json::Array{std::move(group)}}});
  }
  if (setup.automation) settings.append_new("disableClaudeAiConnectors", true);
  return json::to_string(json::Value(std::move(settings)));
}

std::vector<std::string> claude_cli_arguments(std::string_view message, bool image,
                                              const ClaudeRunFiles& files,
                                              const std::optional<std::string>& model,
                                              const ClaudeTurnSetup& setup) {
  std::vector<std::string> tools;
  if (!setup.access_folders.empty()) tools.insert(tools.end(), {"Read", "Glob", "Grep"});
  if (setup.has_skills) tools.emplace_back("Skill");
  if (!setup.allowed_commands.empty() || setup.program_path) tools.emplace_back("Bash");
  std::string tool_list;
  for (const auto& tool : tools) tool_list += (tool_list.empty() ? "" : ",") + tool;

  std::vector<std::string> args{"-p"};
  if (image) {
    args.insert(args.end(), {"--input-format", "stream-json"});
  } else {
    args.emplace_back(message);
  }
  args.insert(args.end(),
              {"--system-prompt-file", files.system_prompt.string(), "--tools", tool_list,
               "--setting-sources", setup.automation ? "" : "project", "--settings",
               files.settings.string(), "--strict-mcp-config", "--mcp-config",
               files.mcp_config.string(), "--no-session-persistence", "--output-format",
               "stream-json", "--verbose", "--include-partial-messages"});
  if (!setup.has_skills) args.emplace_back("--disable-slash-commands");
  if (model) args.insert(args.end(), {"--model", *model});
  if (carries_gate_hook(setup)) args.insert(args.end(), {"--permission-prompts", "none"});
  if (!setup.access_folders.empty()) {
    args.insert(args.end(),
                {"--disallowedTools", "Read(**/.env)", "Read(**/.env.*)", "Read(**/*.pem)",
                 "Read(**/*.key)", "Read(**/id_rsa*)", "Read(**/credentials*)"});
  }
  std::vector<std::string> allowed;
  if (setup.program_path) allowed.push_back("Bash(" + setup.program_path->string() + " --cli *)");
  for (const auto& name : setup.open_servers) allowed.push_back("mcp__" + name);
  for (const auto& command : setup.allowed_commands) allowed.push_back("Bash(" + command + ")");
  for (const auto& folder : setup.access_folders)
    allowed.push_back("Read(" + folder.string() + "/**)");
  if (!allowed.empty()) {
    args.emplace_back("--allowedTools");
    args.insert(args.end(), allowed.begin(), allowed.end());
  }
  if (!setup.access_folders.empty()) {
    args.emplace_back("--add-dir");
    for (const auto& folder : setup.access_folders) args.push_back(folder.string());
  }
  if (setup.automation) {
    if (!carries_gate_hook(setup)) {
      args.insert(args.end(), {"--permission-prompts", "none"});
    }
    args.insert(args.end(), {"--permission-mode", "dontAsk", "--disallowedTools", "mcp__*"});
  }
  return args;
}

std::optional<fs::path> find_claude_cli_on(std::string_view path_variable) {
  size_t start = 0;
  while (start <= path_variable.size()) {
    size_t end = path_variable.find(':', start);
    if (end == std::string_view::npos) end = path_variable.size();
    const fs::path entry(std::string(path_variable.substr(start, end - start)));
    start = end + 1;
    if (!entry.is_absolute()) continue;
    const fs::path candidate = entry / "claude";
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_claude_cli() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_claude_cli_on(path);
}

}  // namespace vesk::desktop::bots
