// A usage probe's process and its answer channel: the tool is started with posix_spawn in a
// process group of its own (standard error to /dev/null, our pipe ends close-on-exec), JSON
// lines go to its standard input, and a reader thread turns its standard output into lines that
// the probe waits on under one deadline. Ending the process sends TERM to the whole group, KILL
// after one second, and reaps it, so a tool's own children never outlive the probe; the reader
// is stopped and joined too, even when an escaped descendant still holds the output open.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/git/child_environment.hpp"
#include "core/git/child_process.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::usage {

namespace json = vesk::core::json;

// A probe step that failed; what() is the failure text a record is built from, and error() the
// system's error number when a system call failed (0 otherwise).
class ProbeFailure : public std::runtime_error {
 public:
  explicit ProbeFailure(const std::string& text, int error = 0)
      : std::runtime_error(text), error_(error) {}
  int error() const { return error_; }

 private:
  int error_ = 0;
};

// The reader passes over a line longer than this and reads on: far above any real answer (a
// Claude CLI result can be megabytes), it only bounds the memory one line may take.
inline constexpr size_t kMaxProbeLineBytes = size_t{64} << 20;

// What the reader does with a line that is not UTF-8: a usage probe takes it as a read error that
// ends the output; a bot turn's Claude CLI passes over it and reads on.
enum class InvalidUtf8Line { EndsOutput, Skipped };

// Lines of the tool's output, filled by the reader thread and emptied by the waiting probe.
class LineChannel {
 public:
  void push(std::string line);
  void close();
  // The next line; none when the deadline passed (`closed` false) or the channel ended and is
  // empty (`closed` true).
  std::optional<std::string> pop(std::chrono::steady_clock::time_point deadline, bool& closed);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

enum class WaitOutcome { Answer, Timeout, Closed };

class ProbeProcess {
 public:
  // Starts `program` (a path) with `args` in `folder`, with Vesk's environment; the deadline is
  // now plus `budget`; a line that is not UTF-8 ends the output. Throws ProbeFailure with the
  // system's error text.
  ProbeProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& folder, std::chrono::nanoseconds budget);
  // The same with the given environment (the child environment rules are applied to it) and the
  // given treatment of a line that is not UTF-8.
  ProbeProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& folder, std::chrono::nanoseconds budget,
               core::git::EnvironmentBlock env, InvalidUtf8Line invalid_utf8);
  ~ProbeProcess();
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  // Writes the value as one compact JSON line. Throws ProbeFailure
  // ("could not write to the CLI: ..."), also once the input was closed.
  void write_line(const json::Value& message);

  // Waits until the deadline for the first JSON line that passes `test`; other lines (not JSON,
  // failing the test) are skipped. `outcome` says why none came.
  std::optional<json::Value> wait_for(const std::function<bool(const json::Value&)>& test,
                                      WaitOutcome& outcome);

  // The next output line as it came, waiting until `until` at most; none when that passed
  // (`closed` false) or the output ended (`closed` true).
  std::optional<std::string> next_line(std::chrono::steady_clock::time_point until, bool& closed);

  // Closes the tool's standard input, which then reads end of file.
  void close_input();

  // Whether the tool has exited (it is not reaped until `end`).
  bool exited() const;

  // Closes the input, ends the process group (TERM, KILL after one second), reaps the tool and
  // stops the reader. Idempotent; errors are ignored.
  void end();

  pid_t pid() const { return pid_; }

 private:
  void read_lines(int out_fd, int stop_fd, InvalidUtf8Line invalid_utf8);

  pid_t pid_ = -1;
  std::shared_ptr<core::git::ChildSet> set_;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int stop_fd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  LineChannel channel_;
  std::thread reader_;
};

// "<name> did not answer in time" or "<name> closed the connection".
std::string probe_failure_text(std::string_view provider, WaitOutcome outcome);

}  // namespace vesk::desktop::usage
