#include "desktop/browser/engine_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {

namespace fs = std::filesystem;

TEST(EngineFilesTest, StatusFollowsTheHostProgramAndItsDescription) {
  struct Row {
    std::string name;
    bool program;
    std::optional<std::string> description;  // engine.json, none when absent
    EngineState state;
    std::optional<std::string> version;
  };
  const std::vector<Row> rows = {
      {"no engine folder", false, std::nullopt, EngineState::Missing, std::nullopt},
      {"description without program", false, R"({"version":"1.2.0","protocol":3})",
       EngineState::Missing, std::nullopt},
      {"program without description", true, std::nullopt, EngineState::Outdated, std::nullopt},
      {"no protocol", true, R"({"version":"1.2.0"})", EngineState::Outdated, "1.2.0"},
      {"this protocol", true, R"({"version":"1.2.0","protocol":3,"cef":"x"})", EngineState::Ready,
       "1.2.0"},
      {"no version", true, R"({"protocol":3})", EngineState::Ready, std::nullopt},
      {"nulls", true, R"({"version":null,"protocol":null})", EngineState::Outdated, std::nullopt},
      {"other protocol", true, R"({"version":"1","protocol":2})", EngineState::Outdated, "1"},
      {"version a number", true, R"({"version":1,"protocol":3})", EngineState::Outdated,
       std::nullopt},
      {"protocol a string", true, R"({"version":"1","protocol":"3"})", EngineState::Outdated,
       std::nullopt},
      {"not JSON", true, "protocol 3", EngineState::Outdated, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir home;
    if (row.program) testing::write_file(host_program_path(home.path()), "#!/bin/sh\n");
    if (row.description)
      testing::write_file(engine_current_dir(home.path()) / "engine.json", *row.description);
    const EngineStatus status = engine_status(home.path());
    EXPECT_EQ(status.state, row.state);
    EXPECT_EQ(status.version, row.version);
    EXPECT_EQ(status.path, (home / "engine" / "current" / "vesk-browser-host").string());
  }
}

TEST(EngineFilesTest, StatusIsWrittenWithCamelCaseStateAndNullVersion) {
  EXPECT_EQ(core::json::to_string(EngineStatus{EngineState::Outdated, std::nullopt,
                                               "/h/engine/current/vesk-browser-host"}),
            R"({"state":"outdated","version":null,"path":"/h/engine/current/vesk-browser-host"})");
  EXPECT_EQ(core::json::to_string(EngineStatus{EngineState::Ready, "1.2.0", "p"}),
            R"({"state":"ready","version":"1.2.0","path":"p"})");
}

TEST(EngineFilesTest, RemovalLeavesOnlyTheDownloadsAndOtherEntries) {
  testing::TempDir home;
  const fs::path engine = engine_dir(home.path());
  testing::write_file(host_program_path(home.path()), "x");
  testing::write_file(engine / "previous-current" / "vesk-browser-host", "x");
  testing::write_file(engine / "release-1.2.0" / "engine.json", "{}");
  testing::write_file(engine / "release-1.3.0.partial" / "a", "x");
  testing::write_file(engine / "downloads" / "engine.tar.gz.part", "x");
  testing::write_file(engine / "notes", "x");
  EXPECT_FALSE(remove_engine_files(home.path()));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(engine))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"downloads", "notes"}));
  // Twice in a row, and with no engine folder at all: nothing to do, no failure.
  EXPECT_FALSE(remove_engine_files(home.path()));
  testing::TempDir empty;
  EXPECT_FALSE(remove_engine_files(empty.path()));
}

TEST(EngineFilesTest, RemovalDeletesALinkAtCurrentButNotWhatItPointsTo) {
  testing::TempDir home;
  testing::write_file(home / "elsewhere" / "vesk-browser-host", "x");
  fs::create_directories(engine_dir(home.path()));
  fs::create_directory_symlink(home / "elsewhere", engine_current_dir(home.path()));
  testing::write_file(home / "elsewhere2" / "keep", "x");
  fs::create_directory_symlink(home / "elsewhere2", engine_dir(home.path()) / "release-9");
  EXPECT_EQ(engine_status(home.path()).state, EngineState::Outdated);
  EXPECT_FALSE(remove_engine_files(home.path()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(engine_current_dir(home.path()))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(engine_dir(home.path()) / "release-9")));
  EXPECT_TRUE(fs::exists(home / "elsewhere" / "vesk-browser-host"));
  EXPECT_TRUE(fs::exists(home / "elsewhere2" / "keep"));
}

}  // namespace
}  // namespace vesk::desktop::browser
