// A terminal as the page sees it, against a raw pseudo-terminal, measured in the same run:
// vesk_ide runs windowless with the daemon on, and a client speaking the page's bridge opens a
// terminal, attaches its screen and types into it.
//
//   bench_terminal          (no arguments; vesk_ide is taken from the build folder)
//
// Throughput: `cat` of 64 MiB of coloured build-log text, timed from the typed line until the last
// byte has arrived in binary frames, against the same `cat` read straight from a raw
// pseudo-terminal. Echo: 1,000 keys into `cat`, 20 ms apart, each timed from `write_terminal` to
// its echo on the screen, against a raw pseudo-terminal's echo.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/pty_process.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::bench {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = 64;
constexpr size_t kBlock = 65536;
constexpr int kKeys = 1000;
constexpr auto kKeyGap = std::chrono::milliseconds(20);
constexpr std::string_view kEndMark = "END-OF-CAT";

// 64 KiB of coloured log lines, as test runners and compilers print them.
std::string coloured_block() {
  static const char* const words[] = {"request", "worker", "café",   "build", "naïve",
                                      "→ done",  "cache",  "résumé", "index", "日本"};
  std::string block;
  for (int line = 0; block.size() < kBlock - 200; ++line) {
    const int n = (line * 37) % 256;
    block += "\x1b[2m12:" + std::to_string(10 + line % 50) + "\x1b[0m \x1b[1;38;5;" +
             std::to_string(n) + "mINFO\x1b[0m ";
    for (int word = 0; word < 8; ++word) {
      block += words[(line + word * 3) % 10];
      block += ' ';
    }
    block += "\x1b[38;2;" + std::to_string(n) + ";180;" + std::to_string(255 - n) + "m" +
             std::to_string(line * 7919 % 100000) + " ms\x1b[0m ok\n";
  }
  block.append(kBlock - 1 - block.size(), '.');
  block += "\n";
  return block;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A child on a raw pseudo-terminal.
pty_daemon::PtyChild raw_child(const std::string& program, std::vector<std::string> args) {
  pty_daemon::SessionCommand command = pty_daemon::SessionCommand::with_current_environment();
  command.program = program;
  command.args = std::move(args);
  command.cwd = "/tmp";
  command.set_env("TERM", "xterm-256color");
  return pty_daemon::spawn_pty_child(command, 80, 24);
}

void end_child(pty_daemon::PtyChild& child) {
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
}

double raw_cat(const fs::path& file) {
  pty_daemon::PtyChild child = raw_child("/bin/cat", {file.string()});
  std::vector<char> buffer(65536);
  const auto start = Clock::now();
  while (::read(child.master.get(), buffer.data(), buffer.size()) > 0) {
  }
  const double took = seconds_since(start);
  ::waitpid(child.pid, nullptr, 0);
  return took;
}

std::vector<double> raw_echo() {
  pty_daemon::PtyChild child = raw_child("/bin/cat", {});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> times;
  char c;
  for (int i = 0; i < kKeys; ++i) {
    const char key = static_cast<char>('a' + i % 26);
    const auto start = Clock::now();
    (void)!::write(child.master.get(), &key, 1);
    while (::read(child.master.get(), &c, 1) == 1 && c != key) {
    }
    times.push_back(seconds_since(start) * 1000);
    std::this_thread::sleep_for(kKeyGap);
  }
  end_child(child);
  return times;
}

// The terminal bytes of a binary channel frame: after the frame's kind, channel and index, and
// the output's own sequence number.
std::string_view output_bytes(std::string_view frame) {
  return frame.size() > 13 ? frame.substr(13) : std::string_view();
}

class Page {
 public:
  explicit Page(testing::RunningIde& ide) : ide_(ide) {}

  // Opens a terminal and attaches a screen on the next channel; answers (id, channel).
  std::pair<std::string, uint32_t> open_terminal(const fs::path& cwd) {
    const json::Value reply = ide_.call(
        "create_terminal", R"({"worktreePath":)" + json::to_string(json::Value(cwd.string())) +
                               R"(,"cols":120,"rows":40})");
    if (*reply.get("ok") != json::Value(true)) fail("create_terminal", reply);
    const std::string id = reply.get("data")->get("id")->as_string();
    const uint32_t channel = ++channels_;
    const json::Value attached = ide_.call(
        "terminal_attach", R"({"id":)" + json::to_string(json::Value(id)) +
                               R"(,"onOutput":"__CHANNEL__:)" + std::to_string(channel) + R"("})");
    if (*attached.get("ok") != json::Value(true)) fail("terminal_attach", attached);
    return {id, channel};
  }

  // Sends a write_terminal call without waiting for its answer.
  void type(const std::string& id, const std::string& text) {
    ide_.send(R"({"id":)" + std::to_string(++calls_) + R"(,"cmd":"write_terminal","args":{"id":)" +
              json::to_string(json::Value(id)) + R"(,"data":)" +
              json::to_string(json::Value(text)) + "}}");
  }

  // Reads frames until the output on `channel` holds `text` after what was seen so far.
  void await_output(uint32_t channel, std::string_view text) {
    for (;;) {
      bool binary = false;
      const std::string frame = ide_.read_frame(binary);
      if (!binary || frame.size() < 5) continue;
      uint32_t frame_channel = 0;
      std::memcpy(&frame_channel, frame.data() + 1, 4);
      if (frame_channel != channel) continue;
      tail_ += output_bytes(frame);
      if (tail_.find(text) != std::string::npos) {
        tail_.clear();
        return;
      }
      if (tail_.size() > 4 * text.size()) tail_.erase(0, tail_.size() - text.size());
    }
  }

 private:
  [[noreturn]] static void fail(const char* what, const json::Value& reply) {
    std::fprintf(stderr, "%s failed: %s\n", what, json::to_string(reply).c_str());
    std::exit(1);
  }

  testing::RunningIde& ide_;
  uint64_t calls_ = 1000000;
  uint32_t channels_ = 0;
  std::string tail_;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

int run() {
  testing::TempDir root;
  const fs::path file = root.path() / "build.log";
  {
    const std::string block = coloured_block();
    std::ofstream out(file, std::ios::binary);
    for (size_t i = 0; i < kMiB * (1048576 / kBlock); ++i) out << block;
  }
  const testing::IdeFolders folders = testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":true}})";

  const double raw_seconds = raw_cat(file);
  const std::vector<double> raw_echoes = raw_echo();

  double ws_seconds = 0;
  std::vector<double> echoes;
  {
    testing::RunningIde ide(VESK_IDE_PATH, folders, {{"SHELL", "/bin/sh"}, {"PS1", "$ "}});
    Page page(ide);
    const auto [id, channel] = page.open_terminal(root.path());
    const auto start = Clock::now();
    page.type(id, "cat build.log; printf 'END-OF-%s\\n' CAT\r");
    page.await_output(channel, kEndMark);
    ws_seconds = seconds_since(start);

    const auto [echo_id, echo_channel] = page.open_terminal(root.path());
    page.type(echo_id, "exec cat\r");
    page.await_output(echo_channel, "exec cat");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < kKeys; ++i) {
      const std::string key(1, static_cast<char>('a' + i % 26));
      const auto key_start = Clock::now();
      page.type(echo_id, key);
      page.await_output(echo_channel, key);
      echoes.push_back(seconds_since(key_start) * 1000);
      std::this_thread::sleep_for(kKeyGap);
    }
    ide.stop(SIGTERM);
  }
  pty_daemon::DaemonHost host(folders.home / "daemon" / "pty-v1");
  pty_daemon::shutdown_daemon(host);

  const double p50 = percentile(echoes, 0.50);
  const double p99 = percentile(echoes, 0.99);
  const double raw_p50 = percentile(raw_echoes, 0.50);
  const double raw_p99 = percentile(raw_echoes, 0.99);
  std::printf("cat of %zu MiB: bridge %.3f s, raw pty %.3f s\n", kMiB, ws_seconds, raw_seconds);
  std::printf("echo ms: bridge p50 %.3f p99 %.3f, raw pty p50 %.3f p99 %.3f\n", p50, p99, raw_p50,
              raw_p99);
  std::printf("ratio terminal_ws: %.3f\n", ws_seconds / raw_seconds);
  std::printf("ratio echo_p50: %.3f\n", p50 / raw_p50);
  std::printf("ratio echo_p99: %.3f\n", p99 / raw_p99);
  return 0;
}

}  // namespace
}  // namespace vesk::bench

int main() {
  return vesk::bench::run();
}
