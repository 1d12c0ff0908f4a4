// The memory a Claude CLI turn takes to read one very long result line: the fake CLI prints a
// result line of 60 MiB, once as plain text and once with an escaped line break every 80 bytes,
// and the process's peak resident memory during the turn is measured above what it held before
// (the peak is reset first through /proc/self/clear_refs). The child's own memory is not counted.
// Ends with `ratio NAME: VALUE` lines: the peak's rise over the line's size (the target is
// below about 2).
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/engines/claude_turn.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace bots = vesk::desktop::bots;

constexpr size_t kLineBytes = size_t{60} << 20;

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The result line: `result` filled to about kLineBytes, with "\n" escapes when `escaped`.
std::string result_line(bool escaped) {
  std::string text;
  text.reserve(kLineBytes + 64);
  text += R"({"type":"result","subtype":"success","is_error":false,"result":")";
  while (text.size() < kLineBytes) {
    text.append(78, 'a');
    text += escaped ? "\\n" : "aa";
  }
  text += R"(","session_id":"s"})";
  return text;
}

double measure(const fs::path& dir, bool escaped) {
  const fs::path script = dir / (escaped ? "escaped" : "plain");
  {
    std::ofstream out(script, std::ios::binary);
    const std::string line = result_line(escaped);
    out << line << "\n";
  }
  ::setenv("FAKE_CLAUDE_SCRIPT", script.c_str(), 1);
  bots::ClaudeTurn turn;
  turn.folder = dir / "bot";
  turn.home = dir / "home";
  fs::create_directories(turn.folder);
  fs::create_directories(turn.home);
  turn.message.assign(1, 'x');
  bots::QuietObserver quiet;
  const long before = status_kb("VmRSS");
  reset_peak();
  const bots::EngineReply reply = bots::run_claude_turn(turn, {}, quiet);
  const long peak = status_kb("VmHWM");
  if (!reply.ok || reply.text.size() < kLineBytes / 10 * 9) {
    std::fprintf(stderr, "the turn did not answer the long result: %s\n",
                 reply.text.substr(0, 200).c_str());
    std::exit(1);
  }
  const double rise = static_cast<double>(peak - before) * 1024.0;
  std::printf("%s: line %.1f MiB, peak rise %.1f MiB\n", escaped ? "escaped" : "plain",
              static_cast<double>(kLineBytes) / (1 << 20), rise / (1 << 20));
  return rise / static_cast<double>(kLineBytes);
}

// Each case in a fresh child process: what the allocator kept from one case would count in the
// next one's peak.
double measure_apart(const fs::path& dir, bool escaped) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const double ratio = measure(dir, escaped);
    std::fflush(stdout);
    (void)!::write(pipe_fds[1], &ratio, sizeof ratio);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  double ratio = -1;
  const bool read_all = ::read(pipe_fds[0], &ratio, sizeof ratio) == sizeof ratio;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return ratio;
}

}  // namespace

int main() {
  vesk::testing::TempDir dir;
  ::setenv("PATH", (std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  const double plain = measure_apart(dir.path(), false);
  const double escaped = measure_apart(dir.path(), true);
  std::printf("ratio claude_result_line_peak_plain: %.2f\n", plain);
  std::printf("ratio claude_result_line_peak_escaped: %.2f\n", escaped);
  return 0;
}
