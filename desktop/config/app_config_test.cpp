#include "desktop/config/app_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/json/bindings.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/config/settings_table.hpp"
#include "desktop/config/test_support.hpp"
#include "desktop/config/validation.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::config {
namespace {

using testing::defaults_with;

constexpr std::string_view kDefaultsDocument = R"({
  "terminal": {
    "fontFamily": null,
    "fontSize": 13,
    "shell": null,
    "scrollback": 5000,
    "copyOnSelect": false,
    "ptyDaemon": false,
    "bell": "visual",
    "macOptionIsMeta": false,
    "closeOnExit": false,
    "confirmClose": false,
    "colorScheme": "default",
    "textColorScheme": null
  },
  "worktrees": {
    "directory": null
  },
  "agents": {
    "launchMode": "manual",
    "launchArguments": {}
  },
  "git": {
    "commitMessageAgent": "auto",
    "commitMessageStyle": "conventional",
    "commitMessageInstructions": null
  },
  "orchestration": {
    "enabled": false,
    "releaseFinishedWorkers": false
  },
  "notifications": {
    "onDone": true,
    "onNeedsYou": true,
    "onUpdate": true
  },
  "browser": {
    "agentAccess": "full",
    "allowedSites": []
  },
  "usage": {
    "visible": true,
    "providers": [
      "claude",
      "codex"
    ],
    "showNames": true,
    "display": "used",
    "layout": "compact",
    "warnAt": 75,
    "criticalAt": 90
  },
  "updates": {
    "checkAutomatically": true
  },
  "bots": {
    "chatgpt": {
      "enabled": false
    },
    "decider": {
      "enabled": false
    },
    "memory": {
      "capture": true
    }
  },
  "performance": {
    "enabled": false
  }
})";

// Counts the leaves of the settings document: values that are not section objects.
size_t count_leaves(const json::Value& value, std::string_view key) {
  if (!value.is_object() || key == kLaunchArgumentsKey) return 1;
  size_t n = 0;
  for (const auto& [name, member] : value.as_object()) {
    n += count_leaves(member, key.empty() ? name : std::string(key) + "." + name);
  }
  return n;
}

std::string strict_read_failure(const json::Value& value) {
  return vesk::testing::failure_text<json::Error>([&] { json::from_value<AppConfig>(value); });
}

TEST(AppConfig, DefaultsDocumentGolden) {
  EXPECT_EQ(json::to_string_pretty(AppConfig{}), kDefaultsDocument);
  EXPECT_EQ(json::from_value<AppConfig>(json::parse(kDefaultsDocument)), AppConfig{});
  EXPECT_EQ(json::to_string(AppConfig{}), json::to_string(json::parse(kDefaultsDocument)));
}

TEST(AppConfig, EveryLeafHasOneSettingRow) {
  const json::Value defaults = defaults_json();
  EXPECT_EQ(count_leaves(defaults, ""), 37u);
  ASSERT_EQ(settings_table().size(), 37u);
  for (const SettingRule& rule : settings_table()) {
    EXPECT_NE(find_setting(defaults, rule.key), nullptr) << rule.key;
  }
}

TEST(AppConfig, StrictReadRefusals) {
  const auto removed = [](std::string_view key) {
    json::Value value = defaults_json();
    const std::vector<std::string_view> parts = key_parts(key);
    set_or_remove_setting(value.as_object(), parts, std::nullopt);
    return value;
  };
  const std::string harness_list = "one of `claude`, `codex`, `opencode`, `omp`";
  struct Case {
    json::Value value;
    std::string failure;
  };
  const Case cases[] = {
      {json::Object{}, "missing field `terminal`"},
      {removed("performance"), "missing field `performance`"},
      {removed("bots"), "missing field `bots`"},
      {defaults_with({{"terminal", json::Object{}}}), "missing field `fontSize`"},
      {defaults_with({{"terminal", json::Object{{"bell", 5}}}}),
       "invalid type: integer `5`, expected string or map"},
      {defaults_with({{"terminal", 5}}),
       "invalid type: integer `5`, expected struct TerminalConfig"},
      {defaults_with({{"terminal.bell", "Visual"}}),
       "unknown variant `Visual`, expected `none` or `visual`"},
      {defaults_with({{"terminal.bell", "sound"}}),
       "unknown variant `sound`, expected `none` or `visual`"},
      {defaults_with({{"terminal.fontSize", 300}}), "invalid value: integer `300`, expected u8"},
      {defaults_with({{"terminal.fontSize", -1}}), "invalid value: integer `-1`, expected u8"},
      {defaults_with({{"terminal.fontSize", 13.5}}),
       "invalid type: floating point `13.5`, expected u8"},
      {defaults_with({{"terminal.fontSize", 13.0}}),
       "invalid type: floating point `13.0`, expected u8"},
      {defaults_with({{"terminal.scrollback", 4294967296ull}}),
       "invalid value: integer `4294967296`, expected u32"},
      {defaults_with({{"terminal.colorScheme", "solarized-dark"}}),
       "unknown variant `solarized-dark`, expected one of `default`, `light`, `solarizedDark`, "
       "`solarizedLight`, "
       "`dracula`, `nord`, `catppuccinLatte`, `catppuccinFrappe`, `catppuccinMacchiato`, "
       "`catppuccinMocha`, "
       "`gruvboxDark`, `oneDark`, `tokyoNight`, `monokai`"},
      {defaults_with({{"agents.launchMode", "auto"}}),
       "unknown variant `auto`, expected `manual` or `yolo`"},
      {defaults_with({{"agents.launchArguments", json::Object{{"Claude", ""}}}}),
       "unknown variant `Claude`, expected " + harness_list},
      {defaults_with({{"browser.agentAccess", "readonly"}}),
       "unknown variant `readonly`, expected one of `off`, `readOnly`, `full`"},
      {defaults_with({{"usage.display", "percent"}}),
       "unknown variant `percent`, expected `used` or `remaining`"},
      {defaults_with({{"usage.layout", "wide"}}),
       "unknown variant `wide`, expected `compact` or `detailed`"},
      {defaults_with({{"usage.providers", json::Array{"codex", "gemini"}}}),
       "unknown variant `gemini`, expected " + harness_list},
      {defaults_with({{"usage.warnAt", 300}}), "invalid value: integer `300`, expected u8"},
      {defaults_with({{"usage.criticalAt", 90.5}}),
       "invalid type: floating point `90.5`, expected u8"},
      {defaults_with({{"orchestration.enabled", 1}}),
       "invalid type: integer `1`, expected a boolean"},
      {defaults_with({{"bots.memory", json::Object{{"enabled", true}}}}),
       "missing field `capture`"},
      {defaults_with({{"bots.chatgpt", json::Array{}}}),
       "invalid length 0, expected struct ChatGptBotsConfig with 1 element"},
      {defaults_with({{"git.commitMessageStyle", "Plain"}}),
       "unknown variant `Plain`, expected one of `conventional`, `plain`, `custom`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strict_read_failure(c.value), c.failure) << json::to_string(c.value);
}

TEST(AppConfig, StrictReadAcceptances) {
  // Optional settings: absent and null both hold nothing and are written back as null.
  json::Value absent = defaults_json();
  for (auto [section, key] : {std::pair{"terminal", "fontFamily"},
                              {"terminal", "shell"},
                              {"terminal", "textColorScheme"},
                              {"worktrees", "directory"},
                              {"git", "commitMessageInstructions"}}) {
    find_setting(absent, section)->as_object().erase(key);
  }
  EXPECT_EQ(json::to_string(*find_setting(absent, "worktrees")), "{}");
  EXPECT_EQ(json::from_value<AppConfig>(absent), AppConfig{});

  // Unknown keys are skipped at every level.
  json::Value extra = defaults_json();
  extra.as_object().set("theme", "dark");
  find_setting(extra, "terminal")->as_object().set("ligatures", true);
  EXPECT_EQ(json::from_value<AppConfig>(extra), AppConfig{});

  // Launch arguments are written in harness order; plans keep the order given.
  const AppConfig read = json::from_value<AppConfig>(defaults_with({
      {"agents.launchArguments", json::Object{{"omp", "-q"}, {"claude", ""}}},
      {"usage.providers", json::Array{"codex", "claude"}},
      {"terminal.bell", json::Object{{"visual", nullptr}}},
      {"bots.chatgpt", json::Array{true}},
      {"usage.warnAt", 0},
      {"usage.criticalAt", 255},
  }));
  EXPECT_EQ(json::to_string(read.agents),
            R"({"launchMode":"manual","launchArguments":{"claude":"","omp":"-q"}})");
  EXPECT_EQ(json::to_string(read.usage.providers), R"(["codex","claude"])");
  EXPECT_EQ(read.terminal.bell, BellStyle::Visual);
  EXPECT_TRUE(read.bots.chatgpt.enabled);
  EXPECT_EQ(read.usage.warn_at, 0);
  EXPECT_EQ(read.usage.critical_at, 255);

  // A key repeated in the text: the parsed value holds the later one, and no failure is raised.
  const json::Value repeated = json::parse(R"({"fontSize": 12, "fontSize": 14})");
  json::Value document = defaults_json();
  set_setting_value(document, "terminal.fontSize", *find_setting(repeated, "fontSize"));
  EXPECT_EQ(json::from_value<AppConfig>(document).terminal.font_size, 14);
}

// Every record and value set of the document is registered with the camelCase rule both ways,
// the value sets of commit drafting from the shared core included.
TEST(AppConfig, RegisteredWithTheCamelCaseRuleBothWays) {
  json::TypeCollection types;
  types.ref<AppConfig>();
  size_t seen = 0;
  for (const json::Registration& reg : types.registrations()) {
    SCOPED_TRACE(reg.module + "::" + reg.name);
    EXPECT_EQ(reg.rules.rename_for_writing, json::Rename::Camel);
    EXPECT_EQ(reg.rules.rename_for_reading, json::Rename::Camel);
    ++seen;
  }
  EXPECT_NE(types.find("vesk_core::changes::draft_preferences::CommitMessageAgent"), nullptr);
  EXPECT_NE(types.find("vesk_core::changes::draft_preferences::CommitMessageStyle"), nullptr);
  EXPECT_GE(seen, 23u);
}

TEST(AppConfig, IssueAndSnapshotForms) {
  EXPECT_EQ(json::to_string(ConfigIssue{"usage.warnAt", "must be true or false"}),
            R"({"key":"usage.warnAt","message":"must be true or false"})");
  const std::string snapshot =
      json::to_string(ConfigSnapshot{.path = "/h/config.json", .file_exists = true});
  EXPECT_TRUE(snapshot.starts_with(R"({"config":{"terminal":)")) << snapshot;
  EXPECT_TRUE(snapshot.ends_with(
      R"("issues":[],"path":"/h/config.json","fileExists":true,"fileBroken":false})"))
      << snapshot;
}

}  // namespace
}  // namespace vesk::desktop::config
