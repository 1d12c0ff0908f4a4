// The private folder the usage probes run in (`<home>/vesk-usage`) and the Claude Code probe's
// settings file in it. The tools start there rather than in a project folder, whose own settings
// and server lists they would read. The folder must be a real folder of this user that no one
// else may enter; the file is replaced through an exclusive temporary file and a rename, so a
// link planted in the folder is never written through.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::desktop::usage {

inline constexpr std::string_view kUsageFolderName = "vesk-usage";
inline constexpr std::string_view kClaudeProbeSettingsName = "claude-probe-settings.json";
inline constexpr std::string_view kClaudeProbeSettings = R"({"disableAllHooks":true})";

// `<home>/vesk-usage`.
std::filesystem::path usage_folder_in(const std::filesystem::path& home);

// Creates the folder (0700, with missing parents) when absent and checks that it is a folder, not
// a link, owned by this user and closed to others; then writes the settings file (0600). Throws
// ProbeFailure with the text of what failed.
void write_claude_probe_settings(const std::filesystem::path& usage_folder);

}  // namespace vesk::desktop::usage
