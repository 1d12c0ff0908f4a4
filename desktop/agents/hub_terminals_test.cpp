// Terminal sessions and the real hook hub: each session gets the hub's variables, its hook events
// reach its agent monitor, a running tool call keeps it from sleeping, and closing it ends its
// registration.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "core/agents/hub_file.hpp"
#include "core/agents/testing/loopback_server.hpp"
#include "desktop/agents/hook_hub_listener.hpp"
#include "desktop/agents/hub_commands.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

using namespace std::chrono_literals;
using terminal::TerminalManager;

using vesk::testing::eventually;

class QuietSink : public terminal::TerminalEventSink {
 public:
  void send_terminal_output(const std::string&, uint32_t, std::string) override {}
  void emit_terminal_created(const terminal::TerminalInfo&) override {}
  void emit_terminal_exit(const std::string&, std::optional<int32_t>) override {}
  void emit_terminal_exit_reconnectable(const std::string&, std::optional<int32_t>) override {}
  void emit_agent_status_changed(const std::string&, std::optional<HarnessId>,
                                 std::optional<AgentStatus>) override {}
  void agent_session_id_seen(const std::string&, HarnessId, const std::string&) override {}
  void emit_terminal_closed(const std::string&) override {}
  void emit_terminal_title_changed(const std::string&, const std::string&) override {}
};

// The variables of the session's shell, as `env` wrote them into `file`.
std::map<std::string, std::string> environment_in(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  std::string text;
  if (!eventually([&] {
        try {
          text = vesk::testing::read_file(file);
        } catch (const std::exception&) {
          return false;
        }
        return text.find("END=1") != std::string::npos;
      })) {
    return values;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string post(uint16_t port, const std::string& token, const std::string& path,
                 const std::string& body) {
  const std::string answer = core::agents::testing::exchange(
      port, {"POST " + path + " HTTP/1.1\r\nX-Vesk-Token: " + token +
             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body});
  return answer.substr(0, answer.find("\r\n"));
}

struct Terminals {
  explicit Terminals(bool daemon_on, std::shared_ptr<const core::agents::Hub> hub) {
    auto host = std::make_shared<pty_daemon::DaemonHost>(home.path() / "daemon" / "pty-v1",
                                                         std::filesystem::path(VESK_IDE_PATH),
                                                         [daemon_on] { return daemon_on; });
    manager = std::make_shared<TerminalManager>(
        [] {
          return terminal::ShellCommand{"/bin/sh", {}};
        },
        std::make_shared<QuietSink>(), host);
    manager->set_hook_hub(std::move(hub));
  }
  ~Terminals() {
    manager->prepare_quit(false);
    manager->close_sessions_at_quit();
  }
  // Opens a shell that writes its environment into `file`.
  std::string open(const std::filesystem::path& file) {
    const std::string id = core::json::Uuid::v4().to_string();
    manager->open_terminal(id, work.path().string(),
                           "env > " + file.string() + "; echo END=1 >> " + file.string(), 80, 24,
                           terminal::owner::Standalone{});
    return id;
  }
  vesk::testing::TempDir home;
  vesk::testing::TempDir work;
  std::shared_ptr<TerminalManager> manager;
};

TEST(HubTerminals, SessionsRegisterGetTheVariablesAndAreForgottenWhenClosed) {
  vesk::testing::TempDir home;
  StartedHub started = start_hook_hub();
  ASSERT_TRUE(started.hub->listening) << started.hub->reason.value_or("");
  core::agents::publish_hub_file(*started.hub, home.path() / "hub.json");
  const auto& hub = *started.hub;
  const std::string& token = hub.shared->token();

  for (const bool daemon_on : {false, true}) {
    SCOPED_TRACE(daemon_on ? "daemon" : "in-process");
    Terminals terminals(daemon_on, started.hub);
    const std::string id = terminals.open(terminals.work.path() / "env.txt");
    auto env = environment_in(terminals.work.path() / "env.txt");
    EXPECT_EQ(env["VESK_SESSION_ID"], id);
    EXPECT_EQ(env["VESK_HOOK_TOKEN"], token);
    EXPECT_EQ(env["VESK_HOOK_PORT"], std::to_string(hub.port));
    EXPECT_EQ(env["VESK_HUB_FILE"], (home.path() / "hub.json").string());

    const std::string hook =
        R"({"sessionId":")" + id +
        R"(","harness":"claude","payload":{"hook_event_name":"UserPromptSubmit"}})";
    EXPECT_EQ(post(hub.port, token, "/agent-hook", hook), "HTTP/1.1 204 No Content");
    EXPECT_TRUE(eventually([&] {
      const auto info = terminals.manager->terminal_info_by_id(id);
      return info.harness == HarnessId::Claude && info.agent_status == AgentStatus::Working;
    }));

    if (daemon_on) {
      // The agent stops its turn; a tool call it made still runs, so the session stays awake.
      EXPECT_EQ(post(hub.port, token, "/agent-hook",
                     R"({"sessionId":")" + id +
                         R"(","harness":"claude","payload":{"hook_event_name":"Stop"}})"),
                "HTTP/1.1 204 No Content");
      ASSERT_TRUE(eventually([&] {
        return terminals.manager->terminal_info_by_id(id).agent_status == AgentStatus::Done;
      }));
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      hub.shared->set_tool_handler([released](const std::string&, const std::string&,
                                              const std::string&, const core::json::Value&) {
        released.wait();
        return core::json::Value(core::json::Object{});
      });
      auto call = std::async(std::launch::async, [&] {
        return post(hub.port, token, "/agent-tool", R"({"sessionId":")" + id + R"(","tool":"t"})");
      });
      ASSERT_TRUE(eventually([&] { return hub.shared->tool_call_in_progress(id); }));
      try {
        terminals.manager->hibernate_terminal_session(id);
        ADD_FAILURE() << "a session with a running tool call went to sleep";
      } catch (const terminal::TerminalError& e) {
        EXPECT_STREQ(e.what(), "a browser tool is running for this terminal");
      }
      release.set_value();
      EXPECT_EQ(call.get(), "HTTP/1.1 200 OK");
    }

    terminals.manager->close_terminal_session(id);
    EXPECT_EQ(post(hub.port, token, "/agent-hook", hook), "HTTP/1.1 404 Not Found");
  }
}

TEST(HubTerminals, AHubThatDoesNotListenGivesNoVariables) {
  auto hub = std::make_shared<core::agents::Hub>(
      core::agents::Hub{false, 0, "address in use", std::make_shared<core::agents::HubState>()});
  Terminals terminals(false, hub);
  terminals.open(terminals.work.path() / "env.txt");
  const auto env = environment_in(terminals.work.path() / "env.txt");
  ASSERT_FALSE(env.empty());
  for (const char* name :
       {"VESK_SESSION_ID", "VESK_HOOK_TOKEN", "VESK_HOOK_PORT", "VESK_HUB_FILE"}) {
    EXPECT_FALSE(env.contains(name)) << name;
  }
}

TEST(HubTerminals, HubStatusSaysWhetherTheHubListensAndWhyNot) {
  for (const bool listening : {true, false}) {
    ipc::CommandTable table;
    register_hub_commands(table);
    ipc::testing::CommandHarness harness(std::move(table));
    harness.manage(std::make_shared<core::agents::Hub>(core::agents::Hub{
        listening, 4711, listening ? std::nullopt : std::optional<std::string>("port in use"),
        std::make_shared<core::agents::HubState>()}));
    ipc::testing::expect_command_cases(
        harness, {{"status", "hub_status", "{}", true,
                   listening ? R"({"listening":true,"reason":null})"
                             : R"({"listening":false,"reason":"port in use"})",
                   ""}});
  }
}

}  // namespace
}  // namespace vesk::desktop::agents
