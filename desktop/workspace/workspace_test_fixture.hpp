// A workspace for tests: a real app.db in a temporary folder, the workspace service with a clock
// the test moves, its commands served through the real dispatcher, and real git repositories.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/json/json.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/workspace/workspace_commands.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::workspace::testing {

namespace fs = std::filesystem;
namespace json = core::json;

inline ipc::CommandTable workspace_command_table() {
  ipc::CommandTable table;
  register_workspace_commands(table);
  return table;
}

class WorkspaceFixture : public ::testing::Test {
 protected:
  WorkspaceFixture()
      : db(persistence::open_app_database(temp / "data" / "app.db")),
        service(std::make_shared<WorkspaceService>(
            db, [] { return std::optional<fs::path>(); }, [this] { return now; })),
        harness(workspace_command_table()) {
    harness.manage(service);
  }

  // A directory holding an empty repository (one commit when `commit`).
  fs::path make_repo(const fs::path& relative, bool commit = false) {
    const fs::path folder = temp / relative;
    fs::create_directories(folder);
    vesk::testing::git(folder, {"init", "--quiet", "-b", "main"});
    if (commit) {
      vesk::testing::write_file(folder / "README.md", "hi\n");
      vesk::testing::git(folder, {"add", "README.md"});
      vesk::testing::git(folder, {"commit", "--quiet", "-m", "first"});
    }
    return folder;
  }

  // The answer of a command that must succeed.
  json::Value ok(std::string_view command, std::string_view args = "{}") {
    const ipc::Reply reply = harness.call(command, args);
    EXPECT_TRUE(reply.ok) << command << " " << args << ": " << json::to_string(reply.value);
    return reply.value;
  }

  // The rejection (kind, message) of a command that must fail.
  std::pair<std::string, std::string> refused(std::string_view command, std::string_view args) {
    const ipc::Reply reply = harness.call(command, args);
    EXPECT_FALSE(reply.ok) << command << " " << args << ": " << json::to_string(reply.value);
    if (!reply.value.is_object()) return {"", json::to_string(reply.value)};
    const auto error = json::from_value<ipc::IpcError>(reply.value);
    return {json::to_value(error.kind).as_string(), error.message};
  }

  // The answer of a command that must succeed, read as T.
  template <class T>
  T answer(std::string_view command, std::string_view args = "{}") {
    return json::from_value<T>(ok(command, args));
  }

  static std::string quoted(const fs::path& path) { return json::to_string(path.string()); }
  static std::string quoted(const std::string& text) { return json::to_string(text); }

  void advance(std::chrono::seconds by) { now += by; }

  vesk::testing::TempDir temp;
  std::chrono::steady_clock::time_point now{};
  std::shared_ptr<persistence::AppDatabase> db;
  std::shared_ptr<WorkspaceService> service;
  ipc::testing::CommandHarness harness;
};

}  // namespace vesk::desktop::workspace::testing
