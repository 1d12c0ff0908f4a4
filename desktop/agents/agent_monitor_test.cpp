#include "desktop/agents/agent_monitor.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/agents/terminal_program.hpp"
#include "desktop/agents/testing/recording_sink.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;
namespace msg = monitor_message;
using Events = std::vector<std::string>;

// A monitor running on its own thread, with a recording sink.
class Monitor {
 public:
  explicit Monitor(std::optional<HarnessId> preset = std::nullopt)
      : state_(std::make_shared<SharedAgentState>(preset)),
        channel_(std::make_shared<AgentMonitorChannel>()),
        sender_(std::make_unique<AgentMonitorSender>(channel_)),
        thread_([this] { run_agent_monitor("s1", state_, sink_, channel_); }) {}
  ~Monitor() {
    sender_.reset();
    thread_.join();
  }

  void send(AgentMonitorMessage m) { sender_->send(std::move(m)); }
  void hook(HarnessId harness, std::string_view payload) {
    send(msg::Hook{core::json::parse(payload), harness});
  }
  void claude(std::string_view event) {
    hook(HarnessId::Claude, R"({"hook_event_name":")" + std::string(event) + R"("})");
  }
  Events wait(size_t count) { return sink_->wait_for_count(count); }
  Events events() { return sink_->events(); }
  std::shared_ptr<SharedAgentState> state() { return state_; }

 private:
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
  std::shared_ptr<SharedAgentState> state_;
  std::shared_ptr<AgentMonitorChannel> channel_;
  std::unique_ptr<AgentMonitorSender> sender_;
  std::thread thread_;
};

const std::string kAdopted = R"(status s1 "claude" "unknown")";
std::string claude_status(std::string_view status) {
  return R"(status s1 "claude" ")" + std::string(status) + "\"";
}

TEST(AgentMonitor, StatusTable) {
  struct Case {
    std::vector<std::string_view> events;  // Claude hook events
    Events expected;
  };
  const Case cases[] = {
      {{"Stop"}, {kAdopted, claude_status("idle")}},  // Done while unknown is idle, not done
      {{"UserPromptSubmit", "Stop", "Stop"},
       {kAdopted, claude_status("working"), claude_status("done")}},
      {{"PermissionRequest", "PermissionRequest", "Stop"},
       {kAdopted, claude_status("needsYou"), claude_status("done")}},
      {{"Stop", "Stop", "UserPromptSubmit"},
       {kAdopted, claude_status("idle"), claude_status("working")}},
      {{"UserPromptSubmit", "UserPromptSubmit", "SessionEnd", "Stop"},
       {kAdopted, claude_status("working"), "status s1 none none", kAdopted,
        claude_status("idle")}},
  };
  for (const Case& c : cases) {
    Monitor monitor;
    for (auto event : c.events) monitor.claude(event);
    // A last message of known outcome shows that everything before it was handled.
    monitor.send(msg::CodexSession{"end"});
    Events expected = c.expected;
    expected.push_back(R"(session-id s1 "codex" end)");
    EXPECT_EQ(monitor.wait(expected.size()), expected) << c.events.back();
  }
}

// The hub and the terminal daemon may both hand on one event, either of them late: an event
// stamped no later than one taken already (live or with a kept status) changes nothing, while an
// event without a stamp (an earlier relay's) is taken as it comes.
TEST(AgentMonitor, AnEventDeliveredLateOrTwiceAfterANewerOneChangesNothing) {
  auto stamped = [](std::string_view event, uint64_t order) {
    return R"({"hook_event_name":")" + std::string(event) + R"(","vesk_hook_order":)" +
           std::to_string(order) + "}";
  };
  using Step = std::variant<std::pair<std::string_view, uint64_t>, std::string_view, msg::Restore>;
  struct Case {
    std::string name;
    std::vector<Step> steps;  // a stamped event, an event without a stamp, a kept status
    Events expected;
  };
  const Case cases[] = {
      {"live",
       {std::pair{"UserPromptSubmit", 20}, std::pair{"Stop", 10}, std::pair{"Stop", 10},
        std::pair{"UserPromptSubmit", 20}, std::pair{"SessionEnd", 5}, std::pair{"Stop", 30},
        std::pair{"UserPromptSubmit", 30}},
       {kAdopted, claude_status("working"), claude_status("done")}},
      {"after the agent left",
       {std::pair{"UserPromptSubmit", 20}, std::pair{"SessionEnd", 40},
        std::pair{"UserPromptSubmit", 30}, std::pair{"Stop", 40}},
       {kAdopted, claude_status("working"), "status s1 none none"}},
      {"kept status",
       {msg::Restore{HarnessId::Claude, AgentStatus::Working, 20}, std::pair{"Stop", 10},
        std::pair{"Stop", 20}, std::pair{"PermissionRequest", 30}},
       {claude_status("working"), claude_status("needsYou")}},
      {"kept status older than a taken event",
       {std::pair{"UserPromptSubmit", 50}, msg::Restore{HarnessId::Claude, AgentStatus::Done, 40},
        std::pair{"Stop", 45}},
       {kAdopted, claude_status("working")}},
      {"without stamps",
       {std::pair{"UserPromptSubmit", 20}, std::string_view("Stop"),
        msg::Restore{HarnessId::Claude, AgentStatus::Working, std::nullopt},
        std::string_view("Stop")},
       {kAdopted, claude_status("working"), claude_status("done"), claude_status("working"),
        claude_status("done")}},
  };
  for (const Case& c : cases) {
    Monitor monitor;
    for (const Step& step : c.steps) {
      if (const auto* event = std::get_if<0>(&step)) {
        monitor.hook(HarnessId::Claude, stamped(event->first, event->second));
      } else if (const auto* plain = std::get_if<1>(&step)) {
        monitor.claude(*plain);
      } else {
        monitor.send(std::get<2>(step));
      }
    }
    monitor.send(msg::CodexSession{"end"});
    Events expected = c.expected;
    expected.push_back(R"(session-id s1 "codex" end)");
    EXPECT_EQ(monitor.wait(expected.size()), expected) << c.name;
  }
}

TEST(AgentMonitor, SeenTurnsDoneIntoIdleOnce) {
  Monitor monitor(HarnessId::Claude);
  monitor.send(msg::Seen{});  // nothing: the status is unknown
  monitor.claude("UserPromptSubmit");
  monitor.claude("Stop");
  monitor.send(msg::Seen{});
  monitor.send(msg::Seen{});
  monitor.claude("PermissionRequest");
  EXPECT_EQ(monitor.wait(4), (Events{claude_status("working"), claude_status("done"),
                                     claude_status("idle"), claude_status("needsYou")}));
  EXPECT_EQ(monitor.state()->get(),
            (std::pair{std::optional(HarnessId::Claude), AgentStatus::NeedsYou}));
}

TEST(AgentMonitor, OtherHarnessesAndRepeatedSessionIds) {
  Monitor monitor;
  monitor.claude("SessionEnd");  // no harness yet: dropped
  monitor.hook(HarnessId::Claude, R"({"hook_event_name":"UserPromptSubmit","session_id":"a1"})");
  monitor.hook(HarnessId::Claude, R"({"hook_event_name":"PreToolUse","session_id":"a1"})");
  monitor.hook(HarnessId::Codex, R"({"hook_event_name":"Stop","session_id":"c9"})");
  monitor.send(msg::CodexSession{"a1"});
  monitor.send(msg::CodexSession{"a1"});
  monitor.hook(HarnessId::Claude, R"({"hook_event_name":"Stop","session_id":"a2"})");
  EXPECT_EQ(monitor.wait(7),
            (Events{kAdopted, R"(session-id s1 "claude" a1)", claude_status("working"),
                    R"(session-id s1 "codex" a1)", R"(session-id s1 "codex" a1)",
                    R"(session-id s1 "claude" a2)", claude_status("done")}));
}

TEST(AgentMonitor, AProbeThatSeesAnotherToolKeepsAHookFromAdopting) {
  Monitor monitor;
  monitor.send(msg::SetProbe{std::make_shared<const std::function<ProbeAnswer()>>([] {
    return ProbeAnswer{ProbeAnswer::Kind::Command, {"codex"}};
  })});
  monitor.claude("UserPromptSubmit");  // codex runs: dropped
  monitor.hook(HarnessId::Codex, R"({"hook_event_name":"UserPromptSubmit"})");
  EXPECT_EQ(monitor.wait(2),
            (Events{R"(status s1 "codex" "unknown")", R"(status s1 "codex" "working")"}));
}

// The process probe runs beside the monitor: a hook event that comes while a probe scans (a
// busy machine takes a good part of a second) is taken at once, and the probe's answer, older
// than that event, changes nothing.
TEST(AgentMonitor, AHookEventIsTakenWhileTheProbeScans) {
  std::mutex mutex;
  std::condition_variable changed;
  bool scanning = false;
  bool released = false;
  Monitor monitor(HarnessId::Claude);
  monitor.send(msg::SetProbe{std::make_shared<const std::function<ProbeAnswer()>>([&] {
    std::unique_lock lock(mutex);
    scanning = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return ProbeAnswer{ProbeAnswer::Kind::Command, {"codex"}};
  })});
  monitor.send(msg::Output{"claude\r\n"});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return scanning; }));
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  monitor.hook(HarnessId::Claude,
               R"({"hook_event_name":"UserPromptSubmit","vesk_hook_order":)" +
                   std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
                   "}");
  const Events taken = monitor.wait(1);
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  EXPECT_EQ(taken, Events{claude_status("working")});
  monitor.send(msg::CodexSession{"end"});
  EXPECT_EQ(monitor.wait(2), (Events{claude_status("working"), R"(session-id s1 "codex" end)"}));
}

// A shell whose child is a fake `claude` until it is killed; then the shell waits in a builtin.
class ShellWithFakeClaude {
 public:
  explicit ShellWithFakeClaude(const fs::path& folder) {
    const fs::path claude = folder / "claude";
    std::ofstream(claude) << "#!/bin/sh\nsleep 600\n";
    fs::permissions(claude, fs::perms::owner_all);
    EXPECT_EQ(::pipe(input_), 0);
    shell_ = ::fork();
    if (shell_ == 0) {
      ::setpgid(0, 0);  // one group, so that the end takes the fake's own children too
      ::dup2(input_[0], 0);
      ::execl("/bin/sh", "sh", "-c", "sleep 0.3; \"$0\"; read line", claude.c_str(), nullptr);
      ::_exit(127);
    }
    // Also here, so that the group exists before the child has set it up itself.
    ::setpgid(shell_, shell_);
  }
  ~ShellWithFakeClaude() {
    ::kill(-shell_, SIGKILL);
    ::waitpid(shell_, nullptr, 0);
    ::close(input_[0]);
    ::close(input_[1]);
  }
  uint32_t pid() const { return static_cast<uint32_t>(shell_); }
  void end_claude() {
    for (;;) {
      const auto found = find_terminal_program(pid());
      if (!found) return;
      // End whichever child of the shell is there (the fake, run by sh).
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        std::istringstream(line.substr(close + 2)) >> state >> ppid;
        if (ppid == shell_) ::kill(std::stoi(name), SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  int input_[2] = {-1, -1};
  pid_t shell_ = -1;
};

TEST(AgentMonitor, TheProbeFindsAnAgentStartedInTheShellAndSeesItGo) {
  vesk::testing::TempDir dir;
  ShellWithFakeClaude shell(dir.path());
  Monitor monitor;
  monitor.send(msg::SetProbe{shell_process_probe(shell.pid())});
  monitor.send(msg::Output{"claude\r\n"});  // the echoed line opens the 3 s probing window
  EXPECT_EQ(monitor.wait(1), Events{kAdopted});
  auto stamped = [](std::string_view event) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return R"({"hook_event_name":")" + std::string(event) + R"(","vesk_hook_order":)" +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "}";
  };
  const std::string before_it_left = stamped("Stop");
  shell.end_claude();
  monitor.send(msg::Output{"bye\r\n"});
  EXPECT_EQ(monitor.wait(2), (Events{kAdopted, "status s1 none none"}));
  // The agent's last event, handed on late, does not bring it back; a later one does.
  monitor.hook(HarnessId::Claude, before_it_left);
  monitor.hook(HarnessId::Claude, stamped("UserPromptSubmit"));
  EXPECT_EQ(monitor.wait(4),
            (Events{kAdopted, "status s1 none none", kAdopted, claude_status("working")}));
}

TEST(AgentMonitor, OutputWithoutLineFeedDoesNotProbeForANewAgent) {
  int probes = 0;
  std::mutex mutex;
  {
    Monitor monitor;
    monitor.send(msg::SetProbe{std::make_shared<const std::function<ProbeAnswer()>>([&] {
      std::lock_guard<std::mutex> held(mutex);
      ++probes;
      return ProbeAnswer{ProbeAnswer::Kind::Command, {"claude"}};
    })});
    monitor.send(msg::Output{"partial"});
    monitor.hook(HarnessId::Codex, R"({"hook_event_name":"SessionStart"})");  // probes once
  }
  std::lock_guard<std::mutex> held(mutex);
  EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace vesk::desktop::agents
