#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "desktop/usage/claude_probe.hpp"
#include "desktop/usage/codex_probe.hpp"
#include "desktop/usage/probe_folder.hpp"
#include "testing/child_processes.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::usage {
namespace {

namespace stdfs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;

// Sets environment variables for one test (unset when the value is empty) and restores them.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      old_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : old_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> old_;
};

std::string fake_path() {
  return std::string(VESK_FAKE_USAGE_DIR) + ":/usr/bin:/bin";
}

std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log lines the fake tools wrote, parsed.
std::vector<json::Value> tool_log(const stdfs::path& log) {
  std::vector<json::Value> entries;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) entries.push_back(json::parse(line));
  return entries;
}

// The record as JSON with observedAt zeroed, or "none".
std::string shown(const std::optional<PlanUsage>& usage) {
  if (!usage) return "none";
  PlanUsage copy = *usage;
  copy.observed_at = {};
  return json::to_string(copy);
}

struct ProbeCase {
  std::string name;
  std::string scenario;
  std::string answer;    // FAKE_USAGE_ANSWER
  std::string expected;  // shown() of the outcome
};

std::string unavailable(std::string_view harness, std::string_view reason) {
  return R"({"harness":")" + std::string(harness) +
         R"(","plan":null,"state":"unavailable","reason":")" + std::string(reason) +
         R"(","windows":[],"observedAt":0})";
}
std::string signin(std::string_view harness) {
  return R"({"harness":")" + std::string(harness) +
         R"(","plan":null,"state":"signInNeeded","reason":null,"windows":[],"observedAt":0})";
}

class ProbeTest : public ::testing::Test {
 protected:
  stdfs::path folder() const { return temp_ / "home" / "vesk-usage"; }
  stdfs::path log() const { return temp_ / "tools.log"; }

  std::optional<PlanUsage> claude(const std::string& scenario, const std::string& answer,
                                  std::chrono::nanoseconds budget = 20s) {
    ScopedEnv env({{"PATH", fake_path()},
                   {"FAKE_USAGE_SCENARIO", scenario},
                   {"FAKE_USAGE_ANSWER", answer},
                   {"FAKE_USAGE_LOG", log().string()},
                   {"FAKE_USAGE_CHILD_PID", (temp_ / "child.pid").string()}});
    return probe_claude_usage(claude_probe_command(folder()), folder(), budget);
  }
  std::optional<PlanUsage> codex(const std::string& scenario, const std::string& answer,
                                 std::chrono::nanoseconds budget = 20s) {
    ScopedEnv env({{"PATH", fake_path()},
                   {"FAKE_USAGE_SCENARIO", scenario},
                   {"FAKE_USAGE_ANSWER", answer},
                   {"FAKE_USAGE_LOG", log().string()}});
    return probe_codex_usage(codex_probe_command(), folder(), "1.2.3", budget);
  }

  testing::TempDir temp_;
};

TEST_F(ProbeTest, ClaudeAnswersBecomeRecords) {
  const std::vector<ProbeCase> cases = {
      {"ready", "answer",
       R"({"subtype":"success","response":{"rate_limits_available":true,"rate_limits":{"five_hour":{"utilization":37.4,"resets_at":"2026-01-01T00:00:00Z"},"seven_day":{"utilization":12}},"subscription_type":"max"}})",
       R"({"harness":"claude","plan":"max","state":"ready","reason":null,"windows":[{"kind":"session","minutes":300,"usedPercent":37,"resetsAt":1767225600},{"kind":"weekly","minutes":10080,"usedPercent":12,"resetsAt":null}],"observedAt":0})"},
      {"only seven days, offset", "answer",
       R"({"response":{"rate_limits_available":true,"rate_limits":{"seven_day":{"utilization":80,"resets_at":"2026-03-14T15:00:00+02:00"}},"subscription_type":7}})",
       R"({"harness":"claude","plan":null,"state":"ready","reason":null,"windows":[{"kind":"weekly","minutes":10080,"usedPercent":80,"resetsAt":1773493200}],"observedAt":0})"},
      {"limits not available", "answer", R"({"response":{"rate_limits_available":false}})", "none"},
      {"availability missing", "answer", R"({"response":{}})", "none"},
      {"availability as text", "answer", R"({"response":{"rate_limits_available":"true"}})",
       "none"},
      {"no windows", "answer", R"({"response":{"rate_limits_available":true}})",
       unavailable("claude", "Claude Code reported no limit windows")},
      {"not logged in", "answer",
       R"({"subtype":"error","error":"Not logged in \u00b7 Please run /login"})", signin("claude")},
      {"401", "answer", R"({"subtype":"error","error":"401 Unauthenticated"})", signin("claude")},
      {"rate limited", "answer", R"({"subtype":"error","error":"rate limit exceeded"})",
       unavailable("claude", "rate limit exceeded")},
      {"error without text", "answer", R"({"subtype":"error","error":{"code":1}})",
       unavailable("claude", "Claude Code returned an error")},
      {"closes", "close", "{}", unavailable("claude", "Claude Code closed the connection")},
      // A line of megabytes is read, and passed over as it is not JSON: the answer after it counts.
      {"line of 2 MiB", "huge", R"({"response":{"rate_limits_available":true}})",
       unavailable("claude", "Claude Code reported no limit windows")},
      // A line that is not UTF-8 is a read error: the output ends before the answer.
      {"line not UTF-8", "latin1", R"({"response":{"rate_limits_available":true}})",
       unavailable("claude", "Claude Code closed the connection")},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(claude(c.scenario, c.answer)), c.expected);
  }
}

TEST_F(ProbeTest, ClaudeRunsInThePrivateFolderWithHooksOff) {
  stdfs::create_directories(folder());
  ::chmod(folder().c_str(), 0700);
  testing::write_file(folder() / "claude-probe-settings.json", R"({"hooks":{"Stop":[]}})");
  // An inheritable descriptor of the program, as a page's connection is: the tool must not hold
  // it, or the connection outlives its closing for as long as the tool runs.
  constexpr int kProgramSocket = 200;
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::dup2(socket, kProgramSocket), kProgramSocket);
  ::close(socket);
  ASSERT_EQ(shown(claude("answer", R"({"response":{"rate_limits_available":false}})")), "none");
  ::close(kProgramSocket);

  const auto entries = tool_log(log());
  ASSERT_EQ(entries.size(), 2u);
  const stdfs::path settings = folder() / "claude-probe-settings.json";
  EXPECT_EQ(json::to_string(*entries[0].get("args")),
            R"(["-p","--settings",")" + settings.string() +
                R"(","--input-format","stream-json","--output-format","stream-json","--verbose"])");
  EXPECT_EQ(entries[0].get("cwd")->as_string(), folder().string());
  EXPECT_EQ(entries[0].get("settings")->as_string(), R"({"disableAllHooks":true})");
  for (const json::Value& fd : entries[0].get("fds")->as_array())
    EXPECT_NE(fd.number_as_f64(), kProgramSocket);
  EXPECT_EQ(
      entries[1].get("request")->as_string(),
      R"({"type":"control_request","request_id":"vesk-plan-usage","request":{"subtype":"get_usage"}})"
      "\n");
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProbeTest, PlantedLinksAndOpenFoldersAreRefused) {
  // A link in place of the folder: refused, the tool never starts, the target stays untouched.
  const stdfs::path elsewhere = temp_ / "elsewhere";
  stdfs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  stdfs::create_directories(folder().parent_path());
  stdfs::create_directory_symlink(elsewhere, folder());
  auto usage = claude("answer", "{}");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->state, PlanUsageState::Unavailable);
  EXPECT_TRUE(stdfs::is_empty(elsewhere));
  EXPECT_FALSE(stdfs::exists(log()));

  // A folder others may enter: refused too.
  stdfs::remove(folder());
  stdfs::create_directories(folder());
  ::chmod(folder().c_str(), 0755);
  usage = claude("answer", "{}");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->state, PlanUsageState::Unavailable);
  EXPECT_FALSE(stdfs::exists(log()));

  // A link in place of the settings file is replaced, never written through.
  ::chmod(folder().c_str(), 0700);
  const stdfs::path victim = temp_ / "victim.json";
  testing::write_file(victim, "precious");
  stdfs::create_symlink(victim, folder() / "claude-probe-settings.json");
  EXPECT_EQ(shown(claude("answer", R"({"response":{}})")), "none");
  EXPECT_EQ(read_text(victim), "precious");
  EXPECT_FALSE(stdfs::is_symlink(folder() / "claude-probe-settings.json"));
  EXPECT_EQ(read_text(folder() / "claude-probe-settings.json"), R"({"disableAllHooks":true})");
}

TEST_F(ProbeTest, CodexAnswersBecomeRecords) {
  const std::vector<ProbeCase> cases = {
      {"ready", "answer",
       R"({"result":{"rateLimits":{"primary":{"usedPercent":23,"windowDurationMins":300,"resetsAt":1767225600},"secondary":{"usedPercent":61.5,"windowDurationMins":10080},"planType":"plus"}}})",
       R"({"harness":"codex","plan":"plus","state":"ready","reason":null,"windows":[{"kind":"session","minutes":300,"usedPercent":23,"resetsAt":1767225600},{"kind":"weekly","minutes":10080,"usedPercent":62,"resetsAt":null}],"observedAt":0})"},
      {"monthly, unknown length", "answer",
       R"({"result":{"rateLimits":{"primary":{"usedPercent":5,"windowDurationMins":43200},"secondary":{"usedPercent":1}}}})",
       R"({"harness":"codex","plan":null,"state":"ready","reason":null,"windows":[{"kind":"monthly","minutes":43200,"usedPercent":5,"resetsAt":null},{"kind":"other","minutes":null,"usedPercent":1,"resetsAt":null}],"observedAt":0})"},
      {"secondary null", "answer",
       R"({"result":{"rateLimits":{"primary":{"usedPercent":9,"windowDurationMins":300},"secondary":null}}})",
       R"({"harness":"codex","plan":null,"state":"ready","reason":null,"windows":[{"kind":"session","minutes":300,"usedPercent":9,"resetsAt":null}],"observedAt":0})"},
      {"initialize refused", "init_error",
       R"({"result":{"rateLimits":{"primary":{"usedPercent":9,"windowDurationMins":300}}}})",
       R"({"harness":"codex","plan":null,"state":"ready","reason":null,"windows":[{"kind":"session","minutes":300,"usedPercent":9,"resetsAt":null}],"observedAt":0})"},
      {"not logged in", "answer", R"({"error":{"code":-32600,"message":"Not logged in"}})",
       signin("codex")},
      {"401", "answer", R"({"error":{"message":"401 Unauthenticated"}})", signin("codex")},
      {"null error beside a result", "answer", R"({"error":null,"result":{}})",
       unavailable("codex", "Codex returned an error")},
      {"neither error nor result", "answer", R"({})",
       unavailable("codex", "Codex sent an answer without a result")},
      {"limits null", "answer", R"({"result":{"rateLimits":null}})",
       unavailable("codex", "Codex did not report plan limits for this account")},
      {"no usable window", "answer", R"({"result":{"rateLimits":{"primary":{"usedPercent":"9"}}}})",
       unavailable("codex", "Codex reported no limit windows")},
      {"closes", "close", "{}", unavailable("codex", "Codex closed the connection")},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(codex(c.scenario, c.answer)), c.expected);
  }
}

TEST_F(ProbeTest, CodexConversationIsThreeLines) {
  ASSERT_TRUE(codex("answer", R"({"result":{"rateLimits":null}})"));
  const auto entries = tool_log(log());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(json::to_string(*entries[0].get("args")), R"(["app-server"])");
  EXPECT_EQ(entries[0].get("cwd")->as_string(), folder().string());
  EXPECT_EQ(
      entries[1].get("received")->as_string(),
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"vesk","version":"1.2.3"}}})"
      "\n");
  EXPECT_EQ(entries[2].get("received")->as_string(),
            R"({"jsonrpc":"2.0","method":"initialized","params":{}})"
            "\n");
  EXPECT_EQ(entries[3].get("received")->as_string(),
            R"({"jsonrpc":"2.0","id":2,"method":"account/rateLimits/read","params":{}})"
            "\n");
}

TEST_F(ProbeTest, SilentToolsRunOutOfBudget) {
  EXPECT_EQ(shown(claude("silent", "{}", 300ms)),
            unavailable("claude", "Claude Code did not answer in time"));
  EXPECT_EQ(shown(codex("silent", "{}", 300ms)),
            unavailable("codex", "Codex did not answer in time"));
}

TEST_F(ProbeTest, TheToolsChildrenEndWithItsGroup) {
  const auto child =
      testing::child_started_within(temp_ / "child.pid", 500ms, 16s, [&](auto limit) {
        EXPECT_EQ(shown(claude("child", "{}", limit)),
                  unavailable("claude", "Claude Code did not answer in time"));
      });
  ASSERT_TRUE(child) << "the tool never started its child";
  // KILL went to the group before the probe returned; its delivery may still be under way.
  EXPECT_TRUE(testing::wait_process_ended(*child));
}

TEST_F(ProbeTest, ToolsOutsideAbsolutePathFoldersAreNotThere) {
  const stdfs::path relative_home = temp_ / "cwd";
  stdfs::create_directories(relative_home / "bin");
  stdfs::copy_file(stdfs::path(VESK_FAKE_USAGE_DIR) / "codex", relative_home / "bin" / "codex");
  const stdfs::path old = stdfs::current_path();
  stdfs::current_path(relative_home);
  {
    ScopedEnv env({{"PATH", "bin:/usr/bin:/bin"}, {"FAKE_USAGE_LOG", log().string()}});
    EXPECT_FALSE(probe_codex_usage(codex_probe_command(), folder(), "1", 20s));
    EXPECT_FALSE(probe_claude_usage(claude_probe_command(folder()), folder(), 20s));
  }
  stdfs::current_path(old);
  EXPECT_FALSE(stdfs::exists(log()));
  EXPECT_FALSE(stdfs::exists(folder()));
}

}  // namespace
}  // namespace vesk::desktop::usage
