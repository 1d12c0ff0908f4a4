#include "desktop/remote/remote_command.hpp"

#include <system_error>

#include "desktop/remote/ssh_failure.hpp"

namespace vesk::desktop::remote {

RemoteCommandOutput run_remote_workspace_command(core::git::ChildCommand command, std::string input,
                                                 std::chrono::milliseconds timeout) {
  command.input = std::move(input);
  command.out_limit = kRemoteStdoutLimit;
  command.err_limit = kRemoteStderrLimit;
  command.outputs_end_run = true;
  core::git::ChildOutcome outcome;
  try {
    outcome = core::git::run_child(command, timeout);
  } catch (const std::system_error& e) {
    const std::string_view what = e.what();
    // Making the pipes or starting the program: the command never ran.
    if (what.starts_with("posix_spawn") || what.starts_with("pipe") || what.starts_with("fcntl")) {
      throw SshFailure("Could not start the remote workspace command: " + e.code().message());
    }
    // Asking whether the command has ended: the system's text alone.
    if (what.starts_with("waitpid") || what.starts_with("waitid")) {
      throw SshFailure(e.code().message());
    }
    throw SshFailure("Could not read remote workspace output: " + e.code().message());
  }
  if (outcome.over_limit)
    throw SshFailure("The remote workspace response exceeded its size limit.");
  if (outcome.timed_out) throw SshFailure("The remote workspace command timed out.");
  return {outcome.exit_code, std::move(outcome.out), std::move(outcome.err)};
}

}  // namespace vesk::desktop::remote
