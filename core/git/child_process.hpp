// Running one child process to its end with captured output and an optional time limit.
//
// The child starts through posix_spawn (never a shell) in a process group of its own, with
// standard input from /dev/null or fed from `input`, and standard output and error captured
// in full. With a time limit, a child still running when the limit passes is ended together
// with its whole process group (git fetch leaves ssh grandchildren that would otherwise hold
// the pipes open) and the outcome is marked timed out. One thread serves the whole run: the
// pipes are multiplexed with poll.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/git/child_environment.hpp"

namespace vesk::core::git {

struct ChildCommand {
  std::string program;            // a bare name looked up on PATH, or a path
  std::vector<std::string> args;  // the arguments after the program name
  std::filesystem::path cwd;      // empty: the current directory
  EnvironmentBlock env = EnvironmentBlock::inherit();
  std::optional<std::string> input;  // absent: standard input reads end of file at once
  // At most this many bytes are kept of each output; a stream that brings more ends the run at
  // once (the child's group is ended and reaped) with `over_limit` set.
  std::optional<size_t> out_limit;
  std::optional<size_t> err_limit;
  // At most this many bytes of the error output are kept; the rest is read and thrown away while
  // the child runs on.
  std::optional<size_t> err_keep;
  // A session of its own instead of only a process group: no controlling terminal, so a child
  // such as ssh can never prompt on the program's terminal.
  bool own_session = false;
  // With a time limit: the run ends only once both outputs reached their end. A child that has
  // exited while an output is still open (a descendant holds it) times out at the limit instead
  // of answering its exit with the output so far.
  bool outputs_end_run = false;
};

struct ChildOutcome {
  bool timed_out = false;
  int exit_code = -1;       // -1 when the child ended by a signal or was killed at the limit
  bool over_limit = false;  // an output passed its limit; the child was ended
  std::string out;
  std::string err;
};

// The child could not be started. A working directory that cannot be entered fails the start
// with the same errno as a program that is not found (ENOENT when the folder is gone), so it is
// told apart: `program_not_found` holds only when the folder was entered.
class ChildStartError : public std::system_error {
 public:
  ChildStartError(int code, const char* what, bool in_working_directory = false)
      : std::system_error(code, std::generic_category(), what),
        in_working_directory_(in_working_directory) {}
  // The working directory is not an existing folder: the program was not looked for.
  bool program_not_found() const { return !in_working_directory_ && code().value() == ENOENT; }

 private:
  bool in_working_directory_;
};

// Children that can be ended together, for a quit that must not wait on them. Each child that
// run_child starts on a thread inside a ChildSetScope joins the set while it runs; end_all()
// ends the process group of every member, and every child started into the set afterwards at
// once, so that the runs return as soon as their children are gone. A set whose scope opens
// inside another set's scope is ended with that set too.
class ChildSet {
 public:
  void end_all();
  // The set of this thread's innermost scope; none outside every scope.
  static std::shared_ptr<ChildSet> current();
  // A child its caller starts and reaps itself: it joins the set (ended at once when the set has
  // ended) and leaves it before it is reaped, so that its pid is never signalled once reused.
  void join(pid_t pid);
  void leave(pid_t pid);

 private:
  friend class ChildSetMember;
  friend class ChildSetScope;
  // Ends `inner` whenever this set ends (at once when it has ended already).
  void nest(const std::shared_ptr<ChildSet>& inner);
  std::mutex mutex_;
  std::set<pid_t> running_;
  std::vector<std::weak_ptr<ChildSet>> nested_;
  bool ended_ = false;
};

// Children that run_child starts on this thread join `set` while the scope lives.
class ChildSetScope {
 public:
  explicit ChildSetScope(std::shared_ptr<ChildSet> set);
  ~ChildSetScope();
  ChildSetScope(const ChildSetScope&) = delete;
  ChildSetScope& operator=(const ChildSetScope&) = delete;

 private:
  std::shared_ptr<ChildSet> previous_;
};

// Runs the child to its end. Throws ChildStartError when it cannot be started, and
// std::system_error when waiting or reading fails.
ChildOutcome run_child(ChildCommand& child, std::optional<std::chrono::milliseconds> limit);

// A child left running, its standard input and output on pipes that the caller owns and closes,
// its error output discarded. Started like run_child's children; the caller ends and reaps it.
struct PipedChild {
  pid_t pid = -1;
  int input = -1;   // write end of the child's standard input
  int output = -1;  // read end of the child's standard output
};
// Throws as run_child does.
PipedChild start_piped_child(ChildCommand& child);

// The time-limited mode: writes `input` to the child's standard input and ends the child's
// process group once `limit` has passed. A limit of zero ends a child that has not exited at
// the first look.
ChildOutcome run_with_deadline(ChildCommand& child, std::string input,
                               std::chrono::milliseconds limit);

}  // namespace vesk::core::git
