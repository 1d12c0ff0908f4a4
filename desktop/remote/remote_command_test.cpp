#include "desktop/remote/remote_command.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "desktop/remote/ssh_failure.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;

core::git::ChildCommand shell(const std::string& script) {
  core::git::ChildCommand child;
  child.program = "/bin/sh";
  child.args = {"-c", script};
  child.own_session = true;
  return child;
}

std::string failure_of(core::git::ChildCommand command, std::chrono::milliseconds timeout,
                       std::string input = {}) {
  try {
    run_remote_workspace_command(std::move(command), std::move(input), timeout);
  } catch (const SshFailure& e) {
    return e.what();
  }
  return "no failure";
}

TEST(RemoteCommand, OutputLimitsHoldToTheByte) {
  const std::string over = "The remote workspace response exceeded its size limit.";
  struct Case {
    const char* stream;  // the redirection that sends the bytes to that stream
    const char* other;   // and a line to the other stream
    size_t limit;
  };
  for (const auto& c :
       {Case{"", " >&2", kRemoteStdoutLimit}, Case{" >&2", "", kRemoteStderrLimit}}) {
    for (size_t extra : {0, 1}) {
      const std::string script = "head -c " + std::to_string(c.limit + extra) + " /dev/zero" +
                                 c.stream + "; echo ok" + c.other;
      if (extra == 0) {
        auto output = run_remote_workspace_command(shell(script), {}, 30s);
        EXPECT_EQ(output.exit_code, 0);
        const auto& bytes = *c.stream == 0 ? output.out : output.err;
        EXPECT_EQ(bytes.size(), c.limit) << script;
        EXPECT_EQ(*c.stream == 0 ? output.err : output.out, "ok\n");
      } else {
        EXPECT_EQ(failure_of(shell(script + "; sleep 30"), 30s), over) << script;
      }
    }
  }
}

TEST(RemoteCommand, InputStatusAndEndings) {
  // Without input the command reads an empty, closed standard input.
  auto empty = run_remote_workspace_command(shell("wc -c; exit 3"), {}, 10s);
  EXPECT_EQ(empty.exit_code, 3);
  EXPECT_EQ(empty.out, "0\n");

  auto fed =
      run_remote_workspace_command(shell("cat; echo err >&2"), std::string(300000, 'b'), 10s);
  EXPECT_EQ(fed.exit_code, 0);
  EXPECT_EQ(fed.out, std::string(300000, 'b'));
  EXPECT_EQ(fed.err, "err\n");

  // Closing the output early does not end the wait: the exit does.
  auto late =
      run_remote_workspace_command(shell("echo early; exec >&- 2>&-; sleep 0.3; exit 4"), {}, 10s);
  EXPECT_EQ(late.exit_code, 4);
  EXPECT_EQ(late.out, "early\n");

  EXPECT_EQ(failure_of(shell("sleep 30"), 200ms), "The remote workspace command timed out.");
  // The exit alone does not end the run while a descendant still holds an output open.
  EXPECT_EQ(failure_of(shell("sleep 5 & echo hi; exit 3"), 1s),
            "The remote workspace command timed out.");
  EXPECT_EQ(failure_of(shell("sleep 30"), 0ms), "The remote workspace command timed out.");

  core::git::ChildCommand missing;
  missing.program = "/nonexistent/ssh";
  EXPECT_EQ(failure_of(missing, 1s),
            "Could not start the remote workspace command: No such file or directory");
}

// With SIGCHLD ignored the system reaps the child itself, so asking for its exit status fails: the
// failure is the system's text alone.
TEST(RemoteCommand, AFailedExitStatusQueryGivesTheSystemsText) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  const std::string failure = failure_of(shell("exit 0"), 10s);
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(failure, "No child processes");
}

}  // namespace
}  // namespace vesk::desktop::remote
