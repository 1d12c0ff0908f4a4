#include "desktop/config/config_store.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "desktop/config/test_support.hpp"

namespace vesk::desktop::config {
namespace {

using testing::config_with;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class ConfigStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_.path() / "config.json"; }
  std::filesystem::path home() const { return dir_.path() / "user"; }

  // The error a save throws, or nothing.
  std::optional<ConfigStoreError> save_failure(ConfigStore& store, const AppConfig& config) {
    try {
      store.save_config(config);
    } catch (const ConfigStoreError& e) {
      return e;
    }
    return std::nullopt;
  }

  TempDir dir_;
};

TEST_F(ConfigStoreTest, NoFileGivesDefaultsAndSavingDefaultsCreatesNothing) {
  ConfigStore store(path(), home());
  const ConfigSnapshot snapshot = store.config_snapshot();
  EXPECT_EQ(snapshot, (ConfigSnapshot{.path = path().native()}));
  store.save_config(AppConfig{});
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(ConfigStoreTest, SavesWriteOnlyWhatDiffersFromTheDefaults) {
  ConfigStore store(path(), home());
  const ConfigSnapshot saved = store.save_config(config_with({{"terminal.fontSize", 14}}));
  EXPECT_EQ(read_text(path()), "{\n  \"terminal\": {\n    \"fontSize\": 14\n  }\n}\n");
  EXPECT_EQ(saved.config.terminal.font_size, 14);
  EXPECT_TRUE(saved.file_exists);

  store.save_config(AppConfig{});
  EXPECT_EQ(read_text(path()), "{}\n");

  const ConfigSnapshot nested =
      store.save_config(config_with({{"bots.decider.enabled", true},
                                     {"usage.providers", json::Array{"codex"}},
                                     {"terminal.shell", "  zsh "}}));
  EXPECT_EQ(read_text(path()), R"({
  "terminal": {
    "shell": "zsh"
  },
  "bots": {
    "decider": {
      "enabled": true
    }
  },
  "usage": {
    "providers": [
      "codex"
    ]
  }
}
)");
  EXPECT_EQ(nested.config.terminal.shell, "zsh");
}

TEST_F(ConfigStoreTest, SparseWritesKeepUnknownKeysAndTheirOrder) {
  write_text(
      path(),
      R"({"zeta": [1, {"b": 2, "a": 1}], "terminal": {"theme": "x", "fontSize": 12, "ligatures": true},
    "agents": {"launchArguments": {"gemini": "--g", "claude": "--c"}, "note": null}, "alpha": 0.5})");
  ConfigStore store(path(), home());
  AppConfig config = store.current_config();
  EXPECT_EQ(config.terminal.font_size, 12);
  config.terminal.font_size = 15;
  config.terminal.confirm_close = true;
  config.agents.launch_arguments = {{HarnessId::Codex, "  --full-auto "}};
  store.save_config(config);
  EXPECT_EQ(read_text(path()), R"({
  "zeta": [
    1,
    {
      "b": 2,
      "a": 1
    }
  ],
  "terminal": {
    "theme": "x",
    "fontSize": 15,
    "ligatures": true,
    "confirmClose": true
  },
  "agents": {
    "launchArguments": {
      "gemini": "--g",
      "codex": "--full-auto"
    },
    "note": null
  },
  "alpha": 0.5
}
)");

  // Back to the defaults: only what the program does not know stays.
  store.save_config(AppConfig{});
  EXPECT_EQ(read_text(path()), R"({
  "zeta": [
    1,
    {
      "b": 2,
      "a": 1
    }
  ],
  "terminal": {
    "theme": "x",
    "ligatures": true
  },
  "agents": {
    "launchArguments": {
      "gemini": "--g"
    },
    "note": null
  },
  "alpha": 0.5
}
)");
}

TEST_F(ConfigStoreTest, RefusedSettingsInTheFileFallBackAndLeaveOnSave) {
  write_text(path(), R"({"terminal": {"fontSize": 40, "shell": "fish"}})");
  ConfigStore store(path(), home());
  const ConfigSnapshot loaded = store.config_snapshot();
  EXPECT_EQ(loaded.config.terminal.font_size, 13);
  EXPECT_EQ(loaded.config.terminal.shell, "fish");
  EXPECT_EQ(
      loaded.issues,
      (std::vector<ConfigIssue>{{"terminal.fontSize", "must be a whole number between 8 and 32"}}));
  EXPECT_FALSE(loaded.file_broken);

  const ConfigSnapshot saved = store.save_config(loaded.config);
  EXPECT_EQ(read_text(path()), "{\n  \"terminal\": {\n    \"shell\": \"fish\"\n  }\n}\n");
  EXPECT_TRUE(saved.issues.empty());
}

TEST_F(ConfigStoreTest, BrokenFileIsNeverOverwritten) {
  struct Case {
    std::string text;
    std::string issue;            // the load's issue, with the empty key
    ConfigStoreError::Kind kind;  // the save's refusal
    std::string refusal;
  };
  const std::string broken =
      "the config file is not valid JSON; fix it by hand before changing settings here: ";
  const Case cases[] = {
      {"{", "not valid JSON: EOF while parsing an object at line 1 column 1",
       ConfigStoreError::Kind::BrokenFile,
       broken + "EOF while parsing an object at line 1 column 1"},
      {"{\"terminal\": {\"fontSize\": 14,}}", "not valid JSON: trailing comma at line 1 column 30",
       ConfigStoreError::Kind::BrokenFile, broken + "trailing comma at line 1 column 30"},
      {"[1, 2]", "the top level must be a JSON object", ConfigStoreError::Kind::BrokenFile,
       broken + "the top level must be an object"},
      {"{\"shell\": \"\xff\"}", "could not read the file: stream did not contain valid UTF-8",
       ConfigStoreError::Kind::Access,
       "could not access the config file " + path().native() +
           ": stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    write_text(path(), c.text);
    ConfigStore store(path(), home());
    const ConfigSnapshot snapshot = store.config_snapshot();
    EXPECT_TRUE(snapshot.file_exists);
    EXPECT_TRUE(snapshot.file_broken);
    EXPECT_EQ(snapshot.config, AppConfig{});
    EXPECT_EQ(snapshot.issues, (std::vector<ConfigIssue>{{"", c.issue}})) << c.text;

    const std::optional<ConfigStoreError> refused =
        save_failure(store, config_with({{"terminal.fontSize", 14}}));
    ASSERT_TRUE(refused.has_value()) << c.text;
    EXPECT_EQ(refused->kind(), c.kind);
    EXPECT_EQ(std::string(refused->what()), c.refusal);
    EXPECT_EQ(read_text(path()), c.text);
    EXPECT_EQ(store.config_snapshot(), snapshot);
  }
}

// What stands in the file's place is named: the settings fall back, saves are refused, and a pipe
// never stalls the load.
TEST_F(ConfigStoreTest, SomethingOtherThanAReadableFileIsNamedNotCalledInvalidJson) {
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); },
       "Is a directory"},
      {"a pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is not a regular file"},
  };
  // Root reads a file whatever its mode.
  if (::geteuid() != 0) {
    cases.push_back({"a file without read access",
                     [](const auto& p) {
                       write_text(p, "{}");
                       ::chmod(p.c_str(), 0200);
                     },
                     "Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path());
    c.make(path());
    ConfigStore store(path(), home());
    const ConfigSnapshot snapshot = store.config_snapshot();
    EXPECT_TRUE(snapshot.file_exists);
    EXPECT_TRUE(snapshot.file_broken);
    EXPECT_EQ(snapshot.issues, (std::vector<ConfigIssue>{{"", "could not read the file: " + c.reason}}));
    const std::optional<ConfigStoreError> refused =
        save_failure(store, config_with({{"terminal.fontSize", 14}}));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), ConfigStoreError::Kind::Access);
    EXPECT_EQ(std::string(refused->what()),
              "could not access the config file " + path().native() + ": " + c.reason);
    store.ensure_config_file();  // something is there: left alone
    EXPECT_EQ(store.config_snapshot(), snapshot);
  }
}

// A new settings file is the user's alone; a replaced one keeps the mode its owner gave it.
TEST_F(ConfigStoreTest, ANewFileIsPrivateAndAReplacedOneKeepsItsMode) {
  ConfigStore store(path(), home());
  store.save_config(config_with({{"terminal.fontSize", 14}}));
  EXPECT_EQ(std::filesystem::status(path()).permissions(), std::filesystem::perms(0600));
  ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
  store.save_config(config_with({{"terminal.fontSize", 15}}));
  EXPECT_EQ(std::filesystem::status(path()).permissions(), std::filesystem::perms(0640));
}

TEST_F(ConfigStoreTest, KnowsTheNamesOfItsTemporaryFiles) {
  EXPECT_TRUE(is_config_temporary(path(), "config.json.a1B2c3.tmp"));
  for (const char* other : {"config.json", "config.json.tmp", "config.json.a1B2c.tmp",
                            "config.json.a1B2c!.tmp", "other.json.a1B2c3.tmp", "config.json.a1B2c3.tmpx",
                            "xconfig.json.a1B2c3.tmp"}) {
    EXPECT_FALSE(is_config_temporary(path(), other)) << other;
  }
}

TEST_F(ConfigStoreTest, InvalidSettingsAreRefusedBeforeTheFileIsRead) {
  write_text(path(), "{");
  ConfigStore store(path(), home());
  const std::optional<ConfigStoreError> refused = save_failure(
      store,
      config_with({{"terminal.fontSize", 40}, {"usage.warnAt", 95}, {"usage.criticalAt", 90}}));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->kind(), ConfigStoreError::Kind::Invalid);
  EXPECT_EQ(std::string(refused->what()),
            "terminal.fontSize: must be a whole number between 8 and 32; "
            "usage.thresholds: getting close must be lower than almost used up");
  EXPECT_EQ(refused->issues().size(), 2u);
  EXPECT_EQ(read_text(path()), "{");
}

TEST_F(ConfigStoreTest, BlankFileExistsAndIsWrittenOver) {
  write_text(path(), " \n\t");
  ConfigStore store(path(), home());
  EXPECT_TRUE(store.config_snapshot().file_exists);
  EXPECT_FALSE(store.config_snapshot().file_broken);
  store.save_config(AppConfig{});
  EXPECT_EQ(read_text(path()), "{}\n");
}

TEST_F(ConfigStoreTest, MissingFoldersAreCreatedPrivate) {
  const std::filesystem::path nested = dir_.path() / "a" / "b" / "config.json";
  ConfigStore store(nested, home());
  store.save_config(config_with({{"performance.enabled", true}}));
  EXPECT_TRUE(store.performance_enabled());
  EXPECT_EQ(
      std::filesystem::status(nested.parent_path()).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_all);
}

TEST_F(ConfigStoreTest, ConcurrentSavesNeverLeaveABrokenFile) {
  ConfigStore store(path(), home());
  std::atomic<bool> done = false;
  std::atomic<int> bad_reads = 0;
  std::thread reader([&] {
    while (!done) {
      const std::string text = read_text(path());
      if (text.empty()) continue;  // not written yet
      try {
        if (!json::parse(text).is_object()) ++bad_reads;
      } catch (const json::Error&) {
        ++bad_reads;
      }
    }
  });
  const auto saver = [&](std::string_view key) {
    for (int i = 0; i < 100; ++i) store.save_config(config_with({{key, 8 + i % 20}}));
  };
  std::thread a(saver, "terminal.fontSize");
  std::thread b(saver, "usage.warnAt");
  a.join();
  b.join();
  done = true;
  reader.join();

  EXPECT_EQ(bad_reads, 0);
  const LoadedConfig final_state = load_config_file(path(), home());
  EXPECT_FALSE(final_state.snapshot.file_broken);
  EXPECT_TRUE(final_state.snapshot.issues.empty());
  EXPECT_EQ(store.config_snapshot(), final_state.snapshot);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "temporary files were left behind";
}

TEST_F(ConfigStoreTest, ReloadIfChangedFollowsTheFile) {
  ConfigStore store(path(), home());
  EXPECT_FALSE(store.reload_if_changed().has_value());

  write_text(path(), R"({"terminal": {"fontSize": 15}})");
  std::optional<ConfigSnapshot> changed = store.reload_if_changed();
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->config.terminal.font_size, 15);
  EXPECT_EQ(store.current_config().terminal.font_size, 15);
  EXPECT_FALSE(store.reload_if_changed().has_value());

  write_text(path(), "{");
  changed = store.reload_if_changed();
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(changed->file_broken);

  std::filesystem::remove(path());
  changed = store.reload_if_changed();
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(changed->file_exists);
  EXPECT_EQ(changed->config, AppConfig{});
  EXPECT_FALSE(store.reload_if_changed().has_value());
}

TEST_F(ConfigStoreTest, EnsureConfigFileCreatesOnlyAMissingFile) {
  const std::filesystem::path nested = dir_.path() / "home" / "config.json";
  ConfigStore store(nested, home());
  store.ensure_config_file();
  EXPECT_EQ(read_text(nested), "{}\n");
  EXPECT_TRUE(store.config_snapshot().file_exists);

  write_text(nested, "{ broken");
  store.ensure_config_file();
  EXPECT_EQ(read_text(nested), "{ broken");
}

TEST_F(ConfigStoreTest, WorktreeDirectoryExpandsAgainstTheHomeFolder) {
  ConfigStore store(path(), home());
  EXPECT_EQ(store.worktree_directory(), std::nullopt);
  store.save_config(config_with({{"worktrees.directory", "~/trees"}}));
  EXPECT_EQ(store.worktree_directory(), home() / "trees");
  store.save_config(config_with({{"worktrees.directory", "/srv/trees"}}));
  EXPECT_EQ(store.worktree_directory(), std::filesystem::path("/srv/trees"));
}

}  // namespace
}  // namespace vesk::desktop::config
