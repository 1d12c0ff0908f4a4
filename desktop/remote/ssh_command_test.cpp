#include "desktop/remote/ssh_command.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/remote/ssh_failure.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

TEST(SshAlias, AcceptsPlainAliasesOnly) {
  struct Case {
    std::string alias;
    bool valid;
  };
  const Case cases[] = {
      {"a", true},
      {"dev-box", true},
      {"dev.example.org", true},
      {"my_host", true},
      {"9lives", true},
      {std::string(253, 'h'), true},
      {"", false},
      {std::string(254, 'h'), false},
      {"-oProxyCommand=x", false},
      {".hidden", false},
      {"_host", false},
      {"two words", false},
      {"me@host", false},
      {"host:22", false},
      {"a/b", false},
      {"a=b", false},
      {"h\xc3\xb6st", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_ssh_alias(c.alias), c.valid) << c.alias;
    if (!c.valid) {
      try {
        ssh_command(c.alias);
        ADD_FAILURE() << "built a command for " << c.alias;
      } catch (const SshFailure& e) {
        EXPECT_EQ(std::string(e.what()), kAliasSentence);
      }
    }
  }
}

TEST(SshQuote, OneLiteralWord) {
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("plain"), "'plain'");
  EXPECT_EQ(shell_quote("it's"), "'it'\"'\"'s'");
  EXPECT_EQ(shell_quote("$HOME `x` \"y\"\n"), "'$HOME `x` \"y\"\n'");
}

TEST(SshCommand, OptionsThenEachTail) {
  auto child = ssh_command("box");
  ASSERT_EQ(child.args.size(), 42u);
  for (size_t i = 0; i < kBaseOptions.size(); ++i) {
    EXPECT_EQ(child.args[2 * i], "-o");
    EXPECT_EQ(child.args[2 * i + 1], kBaseOptions[i]);
  }
  EXPECT_EQ(child.args[1], "BatchMode=yes");
  EXPECT_EQ(child.args[41], "ServerAliveCountMax=2");
  EXPECT_TRUE(child.own_session);
  EXPECT_FALSE(child.input.has_value());

  using Tail = std::vector<std::string>;
  EXPECT_EQ(connection_check_tail("box"),
            (Tail{"-o", "ClearAllForwardings=yes", "--", "box", "true"}));
  EXPECT_EQ(server_tail("box", "cmd"),
            (Tail{"-T", "-o", "ClearAllForwardings=yes", "--", "box", "cmd"}));
  EXPECT_EQ(setup_tail("box", "cmd"),
            (Tail{"-o", "ClearAllForwardings=yes", "-T", "--", "box", "cmd"}));
  EXPECT_EQ(interactive_tail("box", "cmd"),
            (Tail{"-o", "ClearAllForwardings=yes", "-tt", "-e", "none", "--", "box", "cmd"}));

  auto [program, args] = console_command("box", "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b");
  EXPECT_EQ(program, child.program);
  ASSERT_EQ(args.size(), 50u);
  EXPECT_EQ(args.back(), R"(cd "$HOME" || exit 1; exec "${SHELL:-/bin/sh}" -l)");
  EXPECT_EQ(args[args.size() - 2], "box");
  for (const auto& [alias, id, text] :
       {std::tuple<std::string, std::string, std::string_view>{"box", "not-a-uuid",
                                                               "Invalid SSH host"},
        {"-box", "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b", kAliasSentence}}) {
    try {
      console_command(alias, id);
      ADD_FAILURE() << alias;
    } catch (const SshFailure& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
}

TEST(SshCommand, EnvironmentListsForPlainAndTerminalChildren) {
  ::setenv("LOCALAPPDATA", "/data/local", 1);
  ::setenv("APPDATA", "/data/roaming", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("TERM", "dumb", 1);
  ::setenv("VESK_SECRET_TOKEN", "do-not-pass", 1);
  ::setenv("SSH_ASKPASS_REQUIRE", "force", 1);

  auto plain = ssh_command("box");
  for (auto name : kPlainEnvironment) {
    const char* value = std::getenv(std::string(name).c_str());
    EXPECT_EQ(plain.env.get(std::string(name)),
              value ? std::optional<std::string>(value) : std::nullopt)
        << name;
  }
  EXPECT_EQ(plain.env.get("SSH_ASKPASS_REQUIRE"), "never");
  EXPECT_EQ(plain.env.get("TERM"), std::nullopt);
  EXPECT_EQ(plain.env.get("VESK_SECRET_TOKEN"), std::nullopt);
  size_t count = 0;
  for (auto entry = plain.env.envp(); *entry != nullptr; ++entry) ++count;
  size_t expected = 1;
  for (auto name : kPlainEnvironment) expected += std::getenv(std::string(name).c_str()) ? 1 : 0;
  EXPECT_EQ(count, expected);

  auto console = core::git::EnvironmentBlock::inherit();
  apply_console_environment(console);
  EXPECT_EQ(console.get("LOCALAPPDATA"), std::nullopt);
  EXPECT_EQ(console.get("APPDATA"), std::nullopt);
  EXPECT_EQ(console.get("LANG"), "C.UTF-8");
  EXPECT_EQ(console.get("TERM"), "xterm-256color");
  EXPECT_EQ(console.get("SSH_ASKPASS_REQUIRE"), "never");
  EXPECT_EQ(console.get("VESK_SECRET_TOKEN"), std::nullopt);
  EXPECT_EQ(plain.env.get("LOCALAPPDATA"), "/data/local");
}

TEST(SshFailureText, FirstMatchingRuleDecides) {
  const std::string long_line(500, 'x');
  struct Case {
    std::string err;
    int code;
    std::string sentence;
  };
  const Case cases[] = {
      {"@@@\nWARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nHost key verification failed.\n",
       255, "The SSH host key changed. Verify its fingerprint outside Vesk before reconnecting"},
      {"Host key verification failed.\nPermission denied (publickey).\n", 255,
       "The SSH host key isn't trusted. Verify its fingerprint and connect once in your terminal "
       "before testing here"},
      {"me@box: Permission denied (publickey).\n", 255,
       "SSH authentication failed. Check that the host has your public key and your SSH key or "
       "agent is ready"},
      {"host key verification failed\n", 255,
       "SSH connection check failed: host key verification failed"},
      {"\n  \r\n\t\n", 255, "SSH connection check failed (exit code: 255)"},
      {"", -1, "SSH connection check failed (exit code: 0xffffffff)"},
      {"\n   ssh: connect\tto host\r box: refused\x7f\r\nsecond line\n", 255,
       "SSH connection check failed:    ssh: connectto host box: refused"},
      {"\n" + long_line + "\n", 1, "SSH connection check failed: " + std::string(300, 'x')},
      {"\xc2\x85\xc3\xa9t\xc3\xa9\n", 1, "SSH connection check failed: \xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_ssh_failure(c.err, exit_status_text(c.code)), c.sentence) << c.err;
  }
  EXPECT_EQ(exit_status_text(static_cast<int>(0x80000000u)), "exit code: 0x80000000");
  EXPECT_EQ(exit_status_text(0x7fffffff), "exit code: 2147483647");
}

}  // namespace
}  // namespace vesk::desktop::remote

namespace vesk::desktop::remote {
namespace {

// PATH holds only a folder with a stand-in `ssh` for the time of a test.
class FakeSsh {
 public:
  explicit FakeSsh(const std::optional<std::string>& script) {
    if (script) {
      const auto path = dir_.path() / "ssh";
      testing::write_file(path, "#!/bin/sh\n" + *script);
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    ::setenv("PATH", dir_.path().c_str(), 1);
  }
  ~FakeSsh() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_ = std::getenv("PATH");
  testing::TempDir dir_;
};

TEST(SshConnectionCheck, ExitsOutputAndTime) {
  struct Case {
    std::optional<std::string> script;
    std::optional<std::string> text;
  };
  const std::string filler(5000, 'x');
  const Case cases[] = {
      {"exit 0\n", std::nullopt},
      {"echo 'me@box: Permission denied (publickey).' >&2; exit 255\n",
       "SSH authentication failed. Check that the host has your public key and your SSH key or "
       "agent is ready"},
      // Only the first 4 KiB are examined, and the child still runs to its end.
      {"printf '%s\\n' " + filler + " >&2; echo 'Permission denied' >&2; exit 255\n",
       "SSH connection check failed: " + std::string(300, 'x')},
      {"exit 3\n", "SSH connection check failed (exit code: 3)"},
      {std::nullopt,
       "OpenSSH client was not found. Install OpenSSH and make ssh available on PATH"},
  };
  for (const auto& c : cases) {
    FakeSsh ssh(c.script);
    EXPECT_EQ(check_ssh_connection("box"), c.text) << c.script.value_or("no ssh");
  }
  // The stand-in sees the check's arguments after the 21 options.
  FakeSsh echo(
      "[ \"${44}\" = ClearAllForwardings=yes ] && [ \"${46}\" = box ] && [ \"${47}\" = true ] || "
      "exit 9\n");
  EXPECT_EQ(check_ssh_connection("box"), std::nullopt);
}

TEST(SshConnectionCheck, AHostThatNeverAnswersTimesOut) {
  FakeSsh ssh("exec /bin/sleep 60\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check_ssh_connection("box"), "SSH connection check timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vesk::desktop::remote

namespace vesk::desktop::remote {
namespace {

// Past the first 4 KiB the error output is read and dropped as it comes, not kept: a host that
// writes more of it than this process may hold still ends the check with its own exit code. Run
// in a process of its own, whose memory is bounded.
TEST(SshCommandDeathTest, ErrorOutputPastTheFirst4KiBIsNotKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        rlimit memory{};
        memory.rlim_cur = memory.rlim_max = 256u << 20;
        ::setrlimit(RLIMIT_AS, &memory);
        FakeSsh ssh("/usr/bin/head -c 805306368 /dev/zero >&2; exit 7\n");
        std::exit(check_ssh_connection("box") == "SSH connection check failed (exit code: 7)" ? 0
                                                                                             : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The program-wide child edits are made once per process, from the environment it starts with,
// so this runs in a fresh process of its own.
TEST(SshCommandDeathTest, ProgramWideEditsReachTheListedNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("APPIMAGE", "/opt/Vesk.AppImage", 1);
        ::setenv("APPDIR", "/tmp/.mount_vesk", 1);
        ::setenv("PATH", "/tmp/.mount_vesk/usr/bin:/usr/bin:/bin", 1);
        ::setenv("TMPDIR", "/tmp/.mount_vesk/tmp", 1);
        auto child = ssh_command("box");
        const bool edited = child.env.get("PATH") == "/usr/bin:/bin" && !child.env.get("TMPDIR") &&
                            !child.env.get("APPDIR") && !child.env.get("APPIMAGE");
        std::exit(edited ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vesk::desktop::remote
