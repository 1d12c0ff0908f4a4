#include "desktop/browser/engine_files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser {
namespace {
namespace fs = std::filesystem;
using vesk::testing::TempDir;
using vesk::testing::write_file;

TEST(EngineFiles, StatusFollowsTheHostProgramAndEngineJson) {
  struct Row {
    const char* what;
    bool program;
    std::optional<std::string> info;
    EngineState state;
    std::optional<std::string> version;
  };
  const Row rows[] = {
      {"nothing", false, std::nullopt, EngineState::Missing, std::nullopt},
      {"no engine.json", true, std::nullopt, EngineState::Outdated, std::nullopt},
      {"no protocol", true, R"({"version":"1.2.0"})", EngineState::Outdated, "1.2.0"},
      {"ready", true, R"({"version":"1.2.0","protocol":3,"cef":"x"})", EngineState::Ready, "1.2.0"},
      {"ready without version", true, R"({"protocol":3})", EngineState::Ready, std::nullopt},
      {"null members", true, R"({"version":null,"protocol":null})", EngineState::Outdated,
       std::nullopt},
      {"another protocol", true, R"({"version":"1","protocol":4})", EngineState::Outdated, "1"},
      {"version a number", true, R"({"version":1,"protocol":3})", EngineState::Outdated,
       std::nullopt},
      {"not JSON", true, "engine", EngineState::Outdated, std::nullopt},
      {"an array", true, R"(["1.2.0",3])", EngineState::Outdated, std::nullopt},
      {"line break after", true, "{\"protocol\":3}\n", EngineState::Ready, std::nullopt},
      {"a second object", true, R"({"protocol":3}{})", EngineState::Outdated, std::nullopt},
      {"engine.json alone", false, R"({"version":"1","protocol":3})", EngineState::Missing,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir home;
    if (row.program) write_file(host_program_path(home.path()), "#!/bin/sh\n");
    if (row.info) write_file(engine_current_dir(home.path()) / "engine.json", *row.info);
    const EngineStatus status = engine_status(home.path());
    EXPECT_EQ(status.state, row.state);
    EXPECT_EQ(status.version, row.version);
    EXPECT_EQ(status.path, (home.path() / "engine/current/vesk-browser-host").string());
  }
}

TEST(EngineFiles, StatusHasItsJsonForm) {
  EXPECT_EQ(json::to_string(EngineStatus{EngineState::Outdated, "1.2.0", "/h/x"}),
            R"({"state":"outdated","version":"1.2.0","path":"/h/x"})");
  EXPECT_EQ(json::to_string(EngineStatus{EngineState::Missing, std::nullopt, "/h/x"}),
            R"({"state":"missing","version":null,"path":"/h/x"})");
}

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(EngineFiles, RemovalLeavesOnlyTheDownloadsAndIsRepeatable) {
  TempDir home;
  const fs::path engine = engine_dir(home.path());
  write_file(host_program_path(home.path()), "host");
  for (const char* name : {"previous-current/x", "release-1.0/x", "release-2.0.partial/x",
                           "downloads/engine.tar.gz.part", "notes/keep"}) {
    write_file(engine / name, "x");
  }
  EXPECT_FALSE(remove_engine_files(home.path()));
  EXPECT_EQ(entries(engine), (std::set<std::string>{"downloads", "notes"}));
  EXPECT_FALSE(remove_engine_files(home.path()));
  EXPECT_EQ(entries(engine), (std::set<std::string>{"downloads", "notes"}));
  TempDir empty;
  EXPECT_FALSE(remove_engine_files(empty.path()));
}

TEST(EngineFiles, RemovalDeletesALinkAtCurrentButNotWhatItPointsTo) {
  TempDir home;
  write_file(home / "elsewhere" / "vesk-browser-host", "host");
  fs::create_directories(engine_dir(home.path()));
  fs::create_directory_symlink(home / "elsewhere", engine_current_dir(home.path()));
  EXPECT_EQ(engine_status(home.path()).state, EngineState::Outdated);
  EXPECT_FALSE(remove_engine_files(home.path()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(engine_current_dir(home.path()))));
  EXPECT_TRUE(fs::exists(home / "elsewhere" / "vesk-browser-host"));
}

}  // namespace
}  // namespace vesk::desktop::browser
