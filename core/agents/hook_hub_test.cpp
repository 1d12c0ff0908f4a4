// The hub's state without sockets: sessions, tool-call counts, the session environment, and the
// hub file as the program writes it and a client finds it.
#include "core/agents/hook_hub.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <optional>

#include "core/agents/hub_file.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

TEST(HookHub, ASecondRegistrationReplacesTheFirstAndForgettingDropsIt) {
  HubState hub;
  int first = 0, second = 0;
  hub.register_session("s", [&](HarnessId, const json::Value&) { return ++first, true; });
  hub.register_session("s", [&](HarnessId, const json::Value&) { return ++second, true; });
  EXPECT_TRUE(hub.deliver_hook("s", HarnessId::Codex, json::Value()));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  hub.forget_session("s");
  hub.forget_session("never-there");
  EXPECT_FALSE(hub.deliver_hook("s", HarnessId::Codex, json::Value()));
}

TEST(HookHub, CountsToolCallsPerSessionWhileTheyRun) {
  HubState hub;
  hub.register_session("s", [](HarnessId, const json::Value&) { return true; });
  EXPECT_EQ(std::get<HubRefusal>(hub.call_tool("s", "", "t", json::Value())),
            HubRefusal::Unavailable);
  int depth = 0;
  hub.set_tool_handler([&](const std::string& id, const std::string&, const std::string& tool,
                           const json::Value&) -> json::Value {
    EXPECT_TRUE(hub.tool_call_in_progress(id));
    // A nested call holds a second count; the session stays busy until both ended.
    if (tool == "outer") {
      ++depth;
      hub.call_tool(id, "", "inner", json::Value());
      EXPECT_TRUE(hub.tool_call_in_progress(id));
    }
    return json::Value(tool);
  });
  EXPECT_EQ(std::get<json::Value>(hub.call_tool("s", "", "outer", json::Value())),
            json::Value("outer"));
  EXPECT_EQ(depth, 1);
  EXPECT_FALSE(hub.tool_call_in_progress("s"));
  EXPECT_EQ(std::get<HubRefusal>(hub.call_tool("other", "", "t", json::Value())),
            HubRefusal::NotFound);

  hub.set_tool_handler([](const std::string&, const std::string&, const std::string&,
                          const json::Value&) -> json::Value { throw std::runtime_error("x"); });
  EXPECT_THROW(hub.call_tool("s", "", "t", json::Value()), std::runtime_error);
  EXPECT_FALSE(hub.tool_call_in_progress("s"));
}

TEST(HookHub, SessionEnvironmentComesWholeOrNotAtAll) {
  Hub hub{true, 4711, std::nullopt, std::make_shared<HubState>("tok")};
  EXPECT_EQ(hub_session_environment(hub, "s1"), (Environment{{"VESK_SESSION_ID", "s1"},
                                                             {"VESK_HOOK_TOKEN", "tok"},
                                                             {"VESK_HOOK_PORT", "4711"},
                                                             {"VESK_HUB_FILE", ""}}));
  vesk::testing::TempDir home;
  publish_hub_file(hub, home / "hub.json");
  EXPECT_EQ(hub_session_environment(hub, "s1")[3].second, (home / "hub.json").string());

  const Hub off{false, 0, "address in use", std::make_shared<HubState>()};
  EXPECT_TRUE(hub_session_environment(off, "s1").empty());
  EXPECT_EQ(hub_status_of(off), (HubStatus{false, "address in use"}));
  EXPECT_EQ(hub_status_of(hub), (HubStatus{true, std::nullopt}));
  EXPECT_NE(HubState().token(), HubState().token());
}

TEST(HookHub, HubFileIsPrivateAndCompact) {
  vesk::testing::TempDir home;
  const auto path = home / "home" / "hub.json";
  write_hub_file(path, 5000, "t\"k");
  EXPECT_EQ(vesk::testing::read_file(path), R"({"port":5000,"token":"t\"k"})");
  struct stat file_info {
  }, folder_info{};
  ASSERT_EQ(::stat(path.c_str(), &file_info), 0);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &folder_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_info.st_mode & 0777, 0700u);
  EXPECT_EQ(read_hub_file(path), (Published{5000, "t\"k"}));
}

class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(HookHub, ClientsFindTheHubByFileElseByVariables) {
  vesk::testing::TempDir home;
  const std::string good = (home / "good.json").string();
  const std::string far = (home / "far.json").string();
  const std::string later = (home / "later.json").string();
  const std::string listed = (home / "listed.json").string();
  vesk::testing::write_file(good, R"( {"token":"a","port":41,"x":[1]} )");
  vesk::testing::write_file(far, R"({"port":70000,"token":"a"})");
  vesk::testing::write_file(later, R"({"port":41,"token":"a"} x)");
  vesk::testing::write_file(listed, R"([5000,"tok"])");
  using Env = std::map<std::string, std::optional<std::string>>;
  struct Case {
    Env env;
    std::optional<Published> found;
  };
  const std::optional<std::string> unset;
  const std::vector<Case> cases = {
      {{{"VESK_HUB_FILE", good}, {"VESK_HOOK_PORT", "9"}, {"VESK_HOOK_TOKEN", "v"}},
       Published{41, "a"}},
      {{{"VESK_HUB_FILE", far}, {"VESK_HOOK_PORT", "9"}, {"VESK_HOOK_TOKEN", "v"}},
       Published{9, "v"}},
      {{{"VESK_HUB_FILE", later}, {"VESK_HOOK_PORT", "+9"}, {"VESK_HOOK_TOKEN", ""}},
       Published{9, ""}},
      {{{"VESK_HUB_FILE", listed}, {"VESK_HOOK_PORT", "9"}, {"VESK_HOOK_TOKEN", "v"}},
       Published{9, "v"}},
      {{{"VESK_HUB_FILE", ""}, {"VESK_HOOK_PORT", "65535"}, {"VESK_HOOK_TOKEN", "v"}},
       Published{65535, "v"}},
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", " 5000"}, {"VESK_HOOK_TOKEN", "v"}},
       std::nullopt},
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", "65536"}, {"VESK_HOOK_TOKEN", "v"}},
       std::nullopt},
      // Leading zeros keep the number's value, however many there are.
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", "065535"}, {"VESK_HOOK_TOKEN", "v"}},
       Published{65535, "v"}},
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", "+0005000"}, {"VESK_HOOK_TOKEN", "v"}},
       Published{5000, "v"}},
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", "0000070000"}, {"VESK_HOOK_TOKEN", "v"}},
       std::nullopt},
      {{{"VESK_HUB_FILE", unset},
        {"VESK_HOOK_PORT", "18446744073709551617"},
        {"VESK_HOOK_TOKEN", "v"}},
       std::nullopt},
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", "+"}, {"VESK_HOOK_TOKEN", "v"}}, std::nullopt},
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", "5000"}, {"VESK_HOOK_TOKEN", unset}},
       std::nullopt},
      {{{"VESK_HUB_FILE", unset}, {"VESK_HOOK_PORT", "5000"}, {"VESK_HOOK_TOKEN", "\xff"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const ScopedEnv env(c.env);
    EXPECT_EQ(resolve_hub_address(), c.found) << ::testing::PrintToString(c.env);
  }
}

}  // namespace
}  // namespace vesk::core::agents
