#include "core/agents/hook_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/git/child_process.hpp"

namespace vesk::core::agents {
namespace {

// What a POSIX shell makes of `word`.
std::string through_shell(const std::string& word) {
  git::ChildCommand child;
  child.program = "/bin/sh";
  child.args = {"-c", "printf '%s' " + word};
  return git::run_child(child, std::nullopt).out;
}

TEST(HookCommandTest, QuotesOneShellWord) {
  EXPECT_EQ(shell_quote("abc"), "'abc'");
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  for (const std::string& text :
       std::vector<std::string>{"/opt/My App/vesk", "it's", "$HOME `id` \"q\" \\n *", "''", ""}) {
    EXPECT_EQ(through_shell(shell_quote(text)), text) << text;
  }
}

TEST(HookCommandTest, GateCommandQuotesTheExecutable) {
  EXPECT_EQ(gate_hook_command("/opt/My App/vesk", "claude"), "'/opt/My App/vesk' --agent-gate claude");
  EXPECT_EQ(hook_command("/usr/bin/vesk", "--agent-hook", "codex"), "'/usr/bin/vesk' --agent-hook codex");
  EXPECT_EQ(gate_hook_command(std::string("/tmp/v\xFF"), "omp"),
            "'/tmp/v\xEF\xBF\xBD' --agent-gate omp");
}

}  // namespace
}  // namespace vesk::core::agents
