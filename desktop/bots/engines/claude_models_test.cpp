#include "desktop/bots/engines/claude_models.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

TEST(ClaudeModels, CatalogueRules) {
  const auto options = claude_model_options(json::parse(R"([
    7, {"displayName": "no value"}, {"value": 3}, ["array", "Array", null, null],
    {"value": "default", "displayName": "Default"},
    {"value": "-rm", "displayName": "Dash"},
    {"value": "has space"},
    {"value": "  sonnet  ", "displayName": " Sonnet ", "description": "Sonnet 4.5 for work",
     "resolvedModel": "claude-sonnet-4-5"},
    {"value": "sonnet", "displayName": "Second sonnet"},
    {"value": "opus", "description": "Deep", "resolvedModel": "claude-opus-4-5"},
    {"value": "haiku", "displayName": "Bad\u0007name", "resolvedModel": "haiku"},
    {"value": "fast", "resolvedModel": "claude-fast", "displayName": null},
    {"value": "x", "description": "already claude-x inside", "resolvedModel": "claude-x"},
    {"value": "no\u00a0break"}, {"value": "c1\u0091x"},
    {"value": "\u2003wide\u3000", "displayName": "\u00a0Wide\u2028",
     "description": "Bad\u009bdescription", "resolvedModel": "claude wide"},
    {"value": "nel", "displayName": "Nel\u0085name"}
  ])")
                                                .as_array());
  const std::vector<ModelOption> expected = {
      {"sonnet", "Sonnet", "claude-sonnet-4-5 · Sonnet 4.5 for work"},
      {"opus", "opus", "claude-opus-4-5 · Deep"},
      {"haiku", "haiku", std::nullopt},
      {"fast", "fast", "claude-fast"},
      {"x", "x", "already claude-x inside"},
      {"wide", "Wide", std::nullopt},
      {"nel", "nel", std::nullopt},
  };
  EXPECT_EQ(options, expected);
  EXPECT_EQ(claude_model_options({}), std::vector<ModelOption>{});
  const std::string long_name(600, 'n');
  const auto option = claude_model_option({"m", long_name, std::nullopt, std::nullopt});
  ASSERT_TRUE(option);
  EXPECT_EQ(option->name, std::string(512, 'n'));
}

class ClaudeProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (std::string(VESK_FAKE_CLAUDE_DIR) + ":" + old_path_).c_str(), 1);
    ::setenv("FAKE_CLAUDE_STREAM_LOG", (dir_ / "log").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    for (const char* name : {"FAKE_CLAUDE_STREAM_LOG", "FAKE_CLAUDE_AUTH", "FAKE_CLAUDE_AUTH_RAW",
                             "FAKE_CLAUDE_MODELS", "FAKE_CLAUDE_AUTH_STDERR_BYTES"}) {
      ::unsetenv(name);
    }
  }
  testing::TempDir dir_;
  std::string old_path_;
};

TEST_F(ClaudeProbeTest, ProviderCatalogs) {
  ::setenv("FAKE_CLAUDE_MODELS",
           R"([{"value":"default"},{"value":"sonnet","displayName":"Sonnet"}])", 1);
  EXPECT_EQ(provider_model_catalog("claude", nullptr),
            ready_model_catalog({{"sonnet", "Sonnet", std::nullopt}}));
  // Both runs happen in one temporary folder that is gone afterwards, with the models request
  // on standard input.
  std::ifstream log(dir_ / "log");
  std::string status_line, models_line;
  ASSERT_TRUE(std::getline(log, status_line) && std::getline(log, models_line));
  const auto status = json::parse(status_line);
  const auto models = json::parse(models_line);
  EXPECT_EQ(status.get("argv")->as_array(),
            (json::Array{"--setting-sources", "", "auth", "status"}));
  EXPECT_EQ(status.get("cwd")->as_string(), models.get("cwd")->as_string());
  EXPECT_FALSE(std::filesystem::exists(status.get("cwd")->as_string()));
  EXPECT_EQ(
      models.get("stdin")->as_string(),
      R"({"type":"control_request","request_id":"vesk-models","request":{"subtype":"initialize","hooks":null}})"
      "\n");
  EXPECT_EQ(models.get("argv")->as_array().back(), json::Value("--no-chrome"));

  ::setenv("FAKE_CLAUDE_AUTH", R"({"loggedIn": false, "authMethod": "none"})", 1);
  EXPECT_EQ(provider_model_catalog("claude", nullptr),
            empty_model_catalog(ModelCatalogState::SignedOut,
                                "Sign in to Claude Code to load its model catalog."));
  // Printed as they are: a key given twice, a missing or mistyped flag, or an array in place of
  // the object fails the read.
  for (const char* unreadable : {"Not JSON", R"({"loggedIn": true, "loggedIn": true})", "{}",
                                 R"({"loggedIn": "true"})", "[true]"}) {
    ::setenv("FAKE_CLAUDE_AUTH_RAW", unreadable, 1);
    EXPECT_EQ(provider_model_catalog("claude", nullptr).state, ModelCatalogState::Unavailable)
        << unreadable;
  }
  ::setenv("FAKE_CLAUDE_AUTH_RAW", R"({"loggedIn": true, "email": "a@b.test"})", 1);
  EXPECT_EQ(provider_model_catalog("claude", nullptr).state, ModelCatalogState::Ready);
  ::unsetenv("FAKE_CLAUDE_AUTH_RAW");
  // What the CLI writes to its error output, however much, decides nothing.
  ::unsetenv("FAKE_CLAUDE_AUTH");
  ::setenv("FAKE_CLAUDE_AUTH_STDERR_BYTES", "3000000", 1);
  EXPECT_EQ(provider_model_catalog("claude", nullptr).state, ModelCatalogState::Ready);
  ::unsetenv("FAKE_CLAUDE_AUTH_STDERR_BYTES");

  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  EXPECT_EQ(provider_model_catalog("claude", nullptr),
            empty_model_catalog(
                ModelCatalogState::Unavailable,
                "Install or update the native Claude Code CLI and put it on the app's PATH."));
  EXPECT_EQ(provider_model_catalog("gemini", nullptr), unsupported_model_catalog());
  EXPECT_EQ(provider_model_catalog("chatgpt", nullptr).state, ModelCatalogState::Unavailable);
}

// A temporary folder removed while the probe runs is a start that failed, not a missing CLI: the
// sign-in check removes the folder, and the models run then cannot enter it.
TEST_F(ClaudeProbeTest, AFolderGoneBeforeTheModelsRunIsNotAMissingCli) {
  const auto bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "claude");
    script << "#!/bin/sh\nrm -rf \"$PWD\"\necho '{\"loggedIn\": true}'\n";
  }
  std::filesystem::permissions(bin / "claude", std::filesystem::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  const ClaudeProbe probe = probe_claude_cli();
  ASSERT_TRUE(std::holds_alternative<ClaudeProbeError>(probe));
  EXPECT_EQ(std::get<ClaudeProbeError>(probe), ClaudeProbeError::CannotStart);
}

}  // namespace
}  // namespace vesk::desktop::bots
