// The processes that a tool under test starts: the pid it wrote down, waiting for a process to
// end, and time limits that grow until a slow machine has started the tool's child in time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vesk::testing {

// The pid written in `file`, none while the file is absent or holds no whole number.
std::optional<pid_t> read_pid_file(const std::filesystem::path& file);

// The whole of a file under /proc, empty when its process ended before or while it was read
// (the read then fails with ESRCH).
std::string read_proc_file(const std::filesystem::path& file);

// True once `pid` is gone, or is a zombie that its new parent has not reaped yet.
bool process_ended(pid_t pid);
// Waits up to `limit` for `process_ended`.
bool wait_process_ended(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs `attempt` with a time limit that doubles from `first` until the tool had started its child
// (written to `pid_file`) before the limit ran out, at most once with `last`: a loaded machine
// may start the tool itself late. The child's pid, none when no attempt saw it start.
std::optional<pid_t> child_started_within(
    const std::filesystem::path& pid_file, std::chrono::milliseconds first,
    std::chrono::milliseconds last, const std::function<void(std::chrono::milliseconds)>& attempt);

// Kills a child process that a test started, with its whole process group when it leads one,
// and reaps it when the scope ends, however the test ends (a failed assertion included).
class EndsWithScope {
 public:
  explicit EndsWithScope(pid_t pid) : pid_(pid) {}
  ~EndsWithScope() { end(); }
  EndsWithScope(const EndsWithScope&) = delete;
  EndsWithScope& operator=(const EndsWithScope&) = delete;
  // Ends the child now; later calls do nothing.
  void end();
  // Waits for the child to end by itself; its wait status. The scope then ends nothing.
  int wait();

 private:
  pid_t pid_;
};

}  // namespace vesk::testing
