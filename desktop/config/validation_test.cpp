#include "desktop/config/validation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/config/test_support.hpp"

namespace vesk::desktop::config {
namespace {

using testing::config_with;
using testing::defaults_with;

const std::filesystem::path kHome = "/home/ana";

std::string range(int min, int max) {
  return "must be a whole number between " + std::to_string(min) + " and " + std::to_string(max);
}

json::Array sites(size_t n) {
  json::Array out;
  for (size_t i = 0; i < n; ++i) out.emplace_back("site" + std::to_string(i) + ".example.com");
  return out;
}

std::string object_with(std::string_view section, std::string_view key, const json::Value& value) {
  json::Object inner;
  inner.set(std::string(key), value);
  json::Object outer;
  outer.set(std::string(section), json::Value(std::move(inner)));
  return json::to_string(json::Value(std::move(outer)));
}

struct FileCase {
  std::string file;  // the settings file's text
  std::vector<std::pair<std::string_view, json::Value>>
      effective;  // settings that differ from the defaults
  std::vector<ConfigIssue> issues;
};

void expect_validates(const FileCase& c) {
  const ValidatedConfig got = validate_config(json::parse(c.file), kHome);
  json::Value want = defaults_json();
  for (const auto& [key, value] : c.effective) set_setting_value(want, key, value);
  EXPECT_EQ(json::to_string(got.config), json::to_string(want)) << c.file;
  EXPECT_EQ(json::to_string(got.issues), json::to_string(c.issues)) << c.file;
}

TEST(ValidateConfig, WholeFileAndSectionShapes) {
  const FileCase cases[] = {
      {"[1]", {}, {{"", "the top level must be a JSON object"}}},
      {"\"text\"", {}, {{"", "the top level must be a JSON object"}}},
      {"{}", {}, {}},
      {R"({"terminal": {"fontFamily": null, "fontSize": null, "bell": null}, "usage": null})",
       {},
       {{"usage", "must be an object"}}},
      {R"({"terminal": 5})", {}, {{"terminal", "must be an object"}}},
      {R"({"bots": {"chatgpt": true, "memory": {"capture": false}}})",
       {{"bots.memory.capture", false}},
       {{"bots.chatgpt", "must be an object"}}},
      {R"({"theme": "dark", "terminal": {"ligatures": true, "fontSize": 15}})",
       {{"terminal.fontSize", 15}},
       {}},
  };
  for (const FileCase& c : cases) expect_validates(c);
}

TEST(ValidateConfig, SettingRules) {
  const std::string site_message = " is not a site name; use names like example.com";
  const std::string long_args(501, 'a');
  const std::string long_text(4001, 'x');
  const FileCase cases[] = {
      // Whole numbers: only non-negative integers within the bounds.
      {object_with("terminal", "fontSize", 40), {}, {{"terminal.fontSize", range(8, 32)}}},
      {object_with("terminal", "fontSize", 13.0), {}, {{"terminal.fontSize", range(8, 32)}}},
      {object_with("terminal", "fontSize", -1), {}, {{"terminal.fontSize", range(8, 32)}}},
      {object_with("terminal", "fontSize", "13"), {}, {{"terminal.fontSize", range(8, 32)}}},
      {object_with("terminal", "fontSize", 8), {{"terminal.fontSize", 8}}, {}},
      {object_with("terminal", "fontSize", 32), {{"terminal.fontSize", 32}}, {}},
      {object_with("terminal", "scrollback", 100001),
       {},
       {{"terminal.scrollback", range(0, 100000)}}},
      // Texts: trimmed, blank is unset, content rules per setting.
      {object_with("terminal", "shell", "   "), {}, {}},
      {object_with("terminal", "shell", "  /bin/zsh \n"), {{"terminal.shell", "/bin/zsh"}}, {}},
      {object_with("terminal", "shell", "zsh\xc2\x90-x"),
       {},
       {{"terminal.shell", "must be a single program path or name"}}},
      {object_with("terminal", "fontFamily", 5), {}, {{"terminal.fontFamily", "must be text"}}},
      {object_with("terminal", "fontFamily", "Fira Code; x"),
       {},
       {{"terminal.fontFamily", "use a comma-separated list of font names, like in CSS"}}},
      {object_with("worktrees", "directory", "~"), {{"worktrees.directory", "~"}}, {}},
      {object_with("worktrees", "directory", "~/work"), {{"worktrees.directory", "~/work"}}, {}},
      {object_with("worktrees", "directory", "~\\work"), {{"worktrees.directory", "~\\work"}}, {}},
      {object_with("worktrees", "directory", "/srv/wt"), {{"worktrees.directory", "/srv/wt"}}, {}},
      {object_with("worktrees", "directory", "work"),
       {},
       {{"worktrees.directory", "must be an absolute path, or start with ~"}}},
      // The system would make the worktrees in the folder before the NUL.
      {object_with("worktrees", "directory", std::string("/srv\0wt", 7)),
       {},
       {{"worktrees.directory", "must be an absolute path, or start with ~"}}},
      {object_with("worktrees", "directory", "~bob/wt"),
       {},
       {{"worktrees.directory", "must be an absolute path, or start with ~"}}},
      {object_with("git", "commitMessageInstructions", "one\ntwo"),
       {{"git.commitMessageInstructions", "one\ntwo"}},
       {}},
      {object_with("git", "commitMessageInstructions", "one\ttwo"),
       {},
       {{"git.commitMessageInstructions", "must be plain text; line breaks are allowed"}}},
      {object_with("git", "commitMessageInstructions", long_text),
       {},
       {{"git.commitMessageInstructions", "must be at most 4000 characters"}}},
      // Flags and choices.
      {object_with("orchestration", "enabled", "yes"),
       {},
       {{"orchestration.enabled", "must be true or false"}}},
      {object_with("terminal", "bell", "Visual"),
       {},
       {{"terminal.bell", "must be none or visual"}}},
      {object_with("terminal", "bell", "none"), {{"terminal.bell", "none"}}, {}},
      {object_with("browser", "agentAccess", "readonly"),
       {},
       {{"browser.agentAccess", "must be off, readOnly or full"}}},
      {object_with("git", "commitMessageAgent", "omp"),
       {},
       {{"git.commitMessageAgent", "must be auto, claude, codex or opencode"}}},
      // Plans.
      {object_with("usage", "providers", json::Array{"codex", "codex", "claude"}),
       {{"usage.providers", json::Array{"codex", "claude"}}},
       {}},
      {object_with("usage", "providers", json::Array{}), {{"usage.providers", json::Array{}}}, {}},
      {object_with("usage", "providers", json::Array{"opencode"}),
       {},
       {{"usage.providers", "must list plan names such as claude and codex"}}},
      {object_with("usage", "providers", json::Array{"Claude"}),
       {},
       {{"usage.providers", "must list plan names such as claude and codex"}}},
      // Sites.
      {object_with("browser", "allowedSites", json::Array{"*.example.com", "  docs.rs ", ""}),
       {{"browser.allowedSites", json::Array{"*.example.com", "docs.rs"}}},
       {}},
      {object_with("browser", "allowedSites", json::Array{"ok.com", "-bad.com"}),
       {},
       {{"browser.allowedSites", "-bad.com" + site_message}}},
      {object_with("browser", "allowedSites", json::Array{"*."}),
       {},
       {{"browser.allowedSites", "*." + site_message}}},
      {object_with("browser", "allowedSites", json::Array{"a b.com"}),
       {},
       {{"browser.allowedSites", "a b.com" + site_message}}},
      {object_with("browser", "allowedSites", sites(50)),
       {{"browser.allowedSites", sites(50)}},
       {}},
      {object_with("browser", "allowedSites", sites(51)),
       {},
       {{"browser.allowedSites", "must list at most 50 sites"}}},
      {object_with("browser", "allowedSites", json::Array{"a.com", 1}),
       {},
       {{"browser.allowedSites", "must be a list of site names"}}},
      // Launch arguments.
      {object_with("agents", "launchArguments",
                   json::Object{{"Claude", "  --model x  "}, {"gemini", "y"}, {"codex", ""}}),
       {{"agents.launchArguments", json::Object{{"claude", "--model x"}, {"codex", ""}}}},
       {}},
      {object_with("agents", "launchArguments", json::Object{{"codex", "a\nb"}}),
       {},
       {{"agents.launchArguments.codex", "must be one line of arguments"}}},
      {object_with("agents", "launchArguments", json::Object{{"OMP", long_args}}),
       {},
       {{"agents.launchArguments.OMP", "must be at most 500 characters"}}},
      {object_with("agents", "launchArguments", json::Object{{"omp", 3}, {"claude", nullptr}}),
       {},
       {{"agents.launchArguments.omp", "must be text"}}},
      {object_with("agents", "launchArguments", json::Array{"claude"}),
       {},
       {{"agents.launchArguments", "must be an object, with an agent name for each entry"}}},
  };
  for (const FileCase& c : cases) expect_validates(c);
}

TEST(ValidateConfig, ThresholdPairRule) {
  const FileCase cases[] = {
      {R"({"usage": {"warnAt": 60, "criticalAt": 70}})",
       {{"usage.warnAt", 60}, {"usage.criticalAt", 70}},
       {}},
      {R"({"usage": {"warnAt": 95, "criticalAt": 90}})",
       {},
       {{"usage.thresholds", "getting close must be lower than almost used up"}}},
      {R"({"usage": {"warnAt": 95, "criticalAt": 150}})",
       {},
       {{"usage.criticalAt", range(2, 100)},
        {"usage.thresholds", "getting close must be lower than almost used up"}}},
      // A refused warnAt keeps 75, which is not below the accepted 50: both go back to their
      // defaults.
      {R"({"usage": {"warnAt": 0, "criticalAt": 50}})",
       {},
       {{"usage.warnAt", range(1, 99)},
        {"usage.thresholds", "getting close must be lower than almost used up"}}},
  };
  for (const FileCase& c : cases) expect_validates(c);
}

TEST(CheckTypedConfig, NormalisesAndReportsInTableOrder) {
  const CheckedConfig defaults = check_typed_config(AppConfig{}, kHome);
  EXPECT_TRUE(defaults.issues.empty());
  EXPECT_EQ(defaults.normalized, defaults_json());

  struct Case {
    AppConfig config;
    std::vector<ConfigIssue> issues;
  };
  const std::string thresholds = "getting close must be lower than almost used up";
  const Case cases[] = {
      {config_with({{"usage.warnAt", 90}, {"usage.criticalAt", 90}}),
       {{"usage.thresholds", thresholds}}},
      {config_with({{"terminal.fontSize", 40}, {"usage.warnAt", 95}, {"usage.criticalAt", 90}}),
       {{"terminal.fontSize", range(8, 32)}, {"usage.thresholds", thresholds}}},
      {config_with({{"agents.launchArguments", json::Object{{"claude", "a\nb"}}},
                    {"browser.allowedSites", json::Array{"x y"}}}),
       {{"browser.allowedSites", "x y is not a site name; use names like example.com"},
        {"agents.launchArguments.claude", "must be one line of arguments"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_string(check_typed_config(c.config, kHome).issues),
              json::to_string(c.issues));
  }

  const CheckedConfig trimmed = check_typed_config(
      config_with({{"terminal.shell", "  fish "},
                   {"terminal.fontFamily", "  "},
                   {"agents.launchArguments", json::Object{{"codex", " -m o3 "}}},
                   {"usage.providers", json::Array{"claude", "claude"}}}),
      kHome);
  EXPECT_TRUE(trimmed.issues.empty());
  EXPECT_EQ(*find_setting(trimmed.normalized, "terminal.shell"), json::Value("fish"));
  EXPECT_TRUE(find_setting(trimmed.normalized, "terminal.fontFamily")->is_null());
  EXPECT_EQ(*find_setting(trimmed.normalized, "agents.launchArguments.codex"),
            json::Value("-m o3"));
  EXPECT_EQ(*find_setting(trimmed.normalized, "usage.providers"),
            json::Value(json::Array{"claude"}));
}

TEST(ExpandHome, TildeForms) {
  struct Case {
    const char* text;
    std::filesystem::path want;
  };
  const Case cases[] = {
      {"~", kHome},           {"~/wt", kHome / "wt"}, {"~\\wt", kHome / "wt"},
      {"~bob/wt", "~bob/wt"}, {"/srv", "/srv"},       {"rel/x", "rel/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_home(c.text, kHome), c.want) << c.text;
}

}  // namespace
}  // namespace vesk::desktop::config
