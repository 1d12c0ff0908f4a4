#include "desktop/agents/codex_endpoint.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

const std::filesystem::path kExe = "/opt/vesk ide/vesk_ide";
const std::string kQuoted = "'/opt/vesk ide/vesk_ide'";

TEST(CodexLaunchLine, RewritesOnlyTheInteractiveCodex) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"codex", kQuoted + " --codex-tui"},
      {"codex resume", kQuoted + " --codex-tui resume"},
      {"codex --search \"fix it\"", kQuoted + " --codex-tui --search \"fix it\""},
      {"codex\t -m o3", kQuoted + " --codex-tui\t -m o3"},
      {"codex exec \"do it\"", std::nullopt},
      {"codex login", std::nullopt},
      {"codex help", std::nullopt},
      {"codex --version", std::nullopt},
      {"codex -h", std::nullopt},
      {"codex --remote ws://x", std::nullopt},
      {"codex --remote=ws://x", std::nullopt},
      {"codex --search --remote-auth-token-env=T", std::nullopt},
      {"codexx", std::nullopt},
      {"Codex", std::nullopt},
      {"npx codex", std::nullopt},
  };
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(codex_tui_launch_line(command, kExe), expected) << command;
  }
  EXPECT_EQ(codex_tui_launch_line("codex", "/opt/a\nb"), std::nullopt);
  EXPECT_EQ(codex_tui_launch_line("codex", "/opt/\xff"), std::nullopt);
  EXPECT_EQ(codex_tui_launch_line("codex", "/opt/it's"), "'/opt/it'\\''s' --codex-tui");
  // A path of safe characters only stays one bare word.
  EXPECT_EQ(codex_tui_launch_line("codex", "/usr/lib/vesk/vesk_ide-1.0"),
            "/usr/lib/vesk/vesk_ide-1.0 --codex-tui");
}

TEST(CodexEndpoint, PathIsTheLowerCaseUuid) {
  EXPECT_EQ(codex_endpoint_path("/e", "0B7C3F52-3C6E-4D8A-9A51-1F5E7D2C9B10"),
            std::filesystem::path("/e/0b7c3f52-3c6e-4d8a-9a51-1f5e7d2c9b10.json"));
  EXPECT_EQ(codex_endpoint_path("/e", "not-a-uuid"), std::nullopt);
  EXPECT_EQ(codex_endpoint_path("/e", "../0b7c3f52-3c6e-4d8a-9a51-1f5e7d2c9b10"), std::nullopt);
}

TEST(CodexEndpoint, ListenLine) {
  const std::pair<std::string_view, std::optional<uint16_t>> cases[] = {
      {"listening on: ws://127.0.0.1:8080", 8080},
      {"  listening on: ws://127.0.0.1:+8080\r\n", 8080},
      {"listening on: ws://127.0.0.1:0", std::nullopt},
      {"listening on: ws://127.0.0.1:65536", std::nullopt},
      {"listening on: ws://127.0.0.1:8080/", std::nullopt},
      {"listening on: ws://127.0.0.1:", std::nullopt},
      {"listening on: ws://0.0.0.0:8080", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(parse_app_server_listen_line(line), expected) << line;
  }
}

TEST(CodexEndpoint, Validation) {
  vesk::testing::TempDir dir;
  const auto path = dir.path() / "e.json";
  const std::string hex64(64, 'a');
  const std::pair<std::string, bool> cases[] = {
      {R"({"port":4000,"token":")" + hex64 + R"("})", true},
      {R"({"port":4000,"token":")" + std::string(64, 'F') + R"("})", true},
      {R"({"port":0,"token":")" + hex64 + R"("})", false},
      {R"({"port":4000,"token":")" + std::string(63, 'a') + R"("})", false},
      {R"({"port":4000,"token":")" + std::string(65, 'a') + R"("})", false},
      {R"({"port":4000,"token":")" + std::string(63, 'a') + R"(g"})", false},
      {R"({"port":70000,"token":")" + hex64 + R"("})", false},
      {R"({"port":4000,"token":7})", false},
      {R"({"token":")" + hex64 + R"("})", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(codex_endpoint_ready(path), valid) << text;
  }
  EXPECT_EQ(read_codex_endpoint(path.parent_path() / "missing.json"), std::nullopt);
  std::ofstream(path, std::ios::trunc) << R"({"port":4000,"token":")" + hex64 + R"("})";
  EXPECT_EQ(read_codex_endpoint(path), (Endpoint{4000, hex64}));
}

TEST(CodexEndpoint, StaleFilesGoAndLiveEndpointsStay) {
  testing::TempDir folder;
  const std::string live = "11111111-2222-4333-8444-555555555555";
  const std::string dead = "99999999-2222-4333-8444-555555555555";
  for (const std::string& name :
       {live + ".json", dead + ".json", std::string(".codex-token-a1b2c3"),
        std::string(".codex-endpoint-x9y8z7")}) {
    testing::write_file(folder / name, "x");
  }
  remove_stale_codex_files(folder.path(), {live, "not-a-uuid"});
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{live + ".json"});
}

}  // namespace
}  // namespace vesk::desktop::agents
