// The texts a worker is started or given a task with: its prompt (role, task, linked notes, the
// results it waited for, the team guidance), the reminder of questions waiting for it, how the
// prompt reaches the agent's command line, and the launch line itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/agents/hook_command.hpp"
#include <vector>

#include "core/agents/harness.hpp"

namespace vesk::desktop::orchestration {

using core::agents::HarnessId;

// The text alone when `advice` is empty, else the text, a blank line and the advice.
std::string with_advice(std::string_view text, std::string_view advice);

// "Your role:" and the role prompt when there is one, the body, then (except for OMP) the three
// paragraphs of team guidance; the whole made terminal-safe.
std::string compose_worker_prompt(HarnessId harness, const std::optional<std::string>& role_prompt,
                                  std::string_view body);
// The task, preceded by the notice to look at what another agent did when `replaced`.
std::string compose_task_text(std::string_view task, bool replaced);
// The task text that goes into a running worker: the new-task sentence, a blank line, the body.
std::string new_task_text(std::string_view body);

// A name as a quoted string: backslash, quote, tab, CR and LF escaped, other controls as \u{..}.
std::string quoted_note_name(std::string_view name);
// The linked notes (name, content) in name order: those that fit pasted, the others listed as
// references, with the overflow sentence when even the list is full; empty for no notes.
std::string linked_notes_text(const std::vector<std::pair<std::string, std::string>>& notes);

// One finished task a worker waited for.
struct WaitResult {
  std::string member_id;
  std::string role;
  std::string body;
};
// The results of the waited-for tasks, each cut at 2000 characters, up to 6000 in all; empty for
// none.
std::string waiting_results_text(const std::vector<WaitResult>& results);

// The reminder of questions (their marks, in order) that wait for a worker's answer.
std::string team_waiting_notice(const std::vector<std::string>& marks);
// What a question typed into a teammate reads: the question, then how to answer it by its mark.
std::string typed_member_question(std::string_view question, std::string_view mark);

using core::agents::shell_quote_arg;

// How the prompt rides on the launch line: the argument, the text the agent's input will show,
// whether the argument is an instruction to read the file.
struct PromptArgument {
  std::string argument;
  std::string expected_input;
  bool instruction_form = false;
};
// For a POSIX shell (sh, bash, zsh, dash, ksh, fish) the file's content through "$(cat ...)";
// for PowerShell on this computer (`local`) through "$(Get-Content -Raw '...')"; for any other
// shell a quoted sentence asking to read the file.
PromptArgument prompt_argument(std::string_view shell_program, std::string_view prompt_file,
                               std::string_view prompt, bool local);
// The agent's command, its model, and the prompt argument: OpenCode takes it after --prompt,
// the others after --.
std::string worker_launch_line(HarnessId harness, std::string_view command,
                               std::string_view argument, const std::optional<std::string>& model);

// A model name the launch accepts: 1 to 100 ASCII letters, digits or . _ / : @ -.
bool valid_model_name(std::string_view model);

}  // namespace vesk::desktop::orchestration
