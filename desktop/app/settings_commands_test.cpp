// The settings commands through the dispatcher over a real settings file in a temporary home.
#include "desktop/app/settings_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>

#include "desktop/app/testing/program_commands.hpp"

namespace vesk::desktop::app {
namespace {
namespace fs = std::filesystem;
namespace json = core::json;

TEST(SettingsErrors, EachStoreFailureHasItsKind) {
  using config::ConfigStoreError;
  struct Case {
    ConfigStoreError error;
    ipc::IpcErrorKind kind;
  };
  const Case cases[] = {
      {ConfigStoreError::access("/h/config.json", "Permission denied"), ipc::IpcErrorKind::Storage},
      {ConfigStoreError::broken_file("expected value"), ipc::IpcErrorKind::BrokenConfigFile},
      {ConfigStoreError::invalid({{"terminal.fontSize", "too big"}}),
       ipc::IpcErrorKind::InvalidConfig},
  };
  for (const auto& c : cases) {
    const auto converted = ipc::to_ipc_error(to_app_error(c.error));
    EXPECT_EQ(converted.kind, c.kind);
    EXPECT_EQ(converted.message, c.error.what());
  }
}

class SettingsCommands : public program_testing::ProgramCommands {
 protected:
  ipc::Reply call(std::string_view name, std::string_view args = "{}") {
    return harness_.call(name, args);
  }
};

TEST_F(SettingsCommands, ArgumentsAreReadBeforeTheStoreIsTouched) {
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"read without a file", "get_config", "{}", true, "", ""},
          {"no settings to save", "update_config", "{}", false,
           "\"invalid args `config` for command `update_config`: command update_config missing "
           "required key config\"",
           ""},
          {"settings of the wrong type", "update_config", R"({"config":[1]})", false, "", ""},
      });
  EXPECT_FALSE(fs::exists(root_ / "home" / "config.json"));
}

TEST_F(SettingsCommands, ReadAndSaveThroughTheStore) {
  const ipc::Reply read = call("get_config");
  ASSERT_TRUE(read.ok) << json::to_string(read.value);
  const json::Value* settings = read.value.get("config");
  ASSERT_NE(settings, nullptr);
  const ipc::Reply saved = call("update_config", "{\"config\":" + json::to_string(*settings) + "}");
  EXPECT_TRUE(saved.ok) << json::to_string(saved.value);
}

// The settings to save are read as the settings document: of a key given twice inside them the
// last value holds, while the argument itself given twice is refused as any command's is.
TEST_F(SettingsCommands, SavedSettingsTakeTheLastOfAKeyGivenTwice) {
  const std::string settings = json::to_string(*call("get_config").value.get("config"));
  const std::string once = "\"copyOnSelect\":false";
  const size_t at = settings.find(once);
  ASSERT_NE(at, std::string::npos) << settings;
  std::string twice = settings;
  twice.insert(at + once.size(), ",\"copyOnSelect\":true");
  const ipc::Reply saved = call("update_config", "{\"config\":" + twice + "}");
  ASSERT_TRUE(saved.ok) << json::to_string(saved.value);
  const json::Value read = call("get_config").value;
  EXPECT_EQ(*read.get("config")->get("terminal")->get("copyOnSelect"), json::Value(true));

  const ipc::Reply refused =
      call("update_config", "{\"config\":" + settings + ",\"config\":" + settings + "}");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, json::Value("invalid args `config` for command `update_config`: "
                                       "duplicate field `config`"));
}

// A refused value is quoted whole: a NUL inside it does not end the refusal.
TEST_F(SettingsCommands, ARefusalQuotesAValueWholePastANul) {
  json::Value settings = *call("get_config").value.get("config");
  settings.as_object().find("browser")->as_object().set(
      "allowedSites", json::Array{json::Value(std::string("ab\0cd.com", 9))});
  const ipc::Reply refused =
      call("update_config", "{\"config\":" + json::to_string(settings) + "}");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(*refused.value.get("kind"), json::Value("invalidConfig"));
  EXPECT_EQ(*refused.value.get("message"),
            json::Value("browser.allowedSites: \"ab\\0cd.com\" is not a site name; use names like "
                        "example.com"));
}

TEST_F(SettingsCommands, ABrokenFileRefusesSavesWithItsKind) {
  const json::Value settings = *call("get_config").value.get("config");
  std::ofstream(root_ / "home" / "config.json") << "{ not json";
  const ipc::Reply refused =
      call("update_config", "{\"config\":" + json::to_string(settings) + "}");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(*refused.value.get("kind"), json::Value("brokenConfigFile"));
  std::ifstream kept(root_ / "home" / "config.json");
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "{ not json");
}

TEST_F(SettingsCommands, AnOutsideEditIsAnnouncedAsConfigChanged) {
  // Shared with the watcher thread, which may announce again after the test body has ended.
  struct Announced {
    std::promise<json::Value> first;
    std::once_flag once;
  };
  auto announced = std::make_shared<Announced>();
  harness_.app().set_broadcast(
      [announced](std::string_view name, const json::Value& payload,
                  const std::optional<std::string>&) -> std::optional<std::string> {
        if (name == "config-changed") {
          std::call_once(announced->once, [&] { announced->first.set_value(payload); });
        }
        return std::nullopt;
      });
  std::ofstream(root_ / "home" / "config.json") << R"({"terminal": {"fontSize": 17}})";
  auto payload = announced->first.get_future();
  ASSERT_EQ(payload.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(payload.get().get("snapshot"), nullptr);
}

}  // namespace
}  // namespace vesk::desktop::app
