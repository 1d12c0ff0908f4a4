// SSH consoles with real pseudo-terminals and real threads: a shell program stands in for ssh
// where the host does not matter; the last case logs into the loopback sshd.
#include "desktop/remote/remote_console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "desktop/remote/ssh_command.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;
namespace event = remote_terminal_event;

// What the front end receives on one console's channel.
class Screen {
 public:
  ConsoleOutput output() {
    return [this](const RemoteTerminalEvent& e) {
      std::lock_guard lock(mutex_);
      if (const auto* data = std::get_if<event::Data>(&e)) {
        text_.append(data->bytes.begin(), data->bytes.end());
        seqs_.push_back(data->seq);
      } else {
        exit_ = std::get<event::Exit>(e);
      }
      changed_.notify_all();
      return open_;
    };
  }
  template <class Predicate>
  bool wait(Predicate predicate) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return predicate(*this); });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::vector<uint32_t> seqs() {
    std::lock_guard lock(mutex_);
    return seqs_;
  }
  std::optional<event::Exit> exit() {
    std::lock_guard lock(mutex_);
    return exit_;
  }
  // Holding the lock: for wait's predicates.
  std::string text_;
  std::vector<uint32_t> seqs_;
  std::optional<event::Exit> exit_;
  bool open_ = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

std::string open_shell(RemoteConsoleRegistry& consoles, const std::string& key,
                       const std::string& script, Screen& screen, uint16_t cols = 80) {
  return consoles.open(key, "/bin/sh", {"-c", script}, cols, 24, screen.output());
}

template <class Body>
std::string failure(Body body) {
  try {
    body();
  } catch (const RemoteTerminalError& e) {
    return e.what();
  }
  return "no failure";
}

bool exists_soon(const std::filesystem::path& path) {
  for (int i = 0; i < 400; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(RemoteConsoles, EventForms) {
  const std::vector<std::pair<RemoteTerminalEvent, std::string>> cases = {
      {event::Data{5, {104, 105}}, R"({"kind":"data","seq":5,"bytes":[104,105]})"},
      {event::Data{1, {}}, R"({"kind":"data","seq":1,"bytes":[]})"},
      {event::Exit{std::nullopt}, R"({"kind":"exit","code":null})"},
      {event::Exit{0}, R"({"kind":"exit","code":0})"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(core::json::to_string(core::json::to_value(value)), text);
  }
}

TEST(RemoteConsoles, OpeningRules) {
  RemoteConsoleRegistry consoles;
  Screen screen;
  EXPECT_EQ(failure([&] { open_shell(consoles, "host:a", "sleep 30", screen, 0); }),
            "Terminal dimensions must be between 1 and 4096");
  EXPECT_EQ(failure([&] { open_shell(consoles, "host:a", "sleep 30", screen, 4097); }),
            "Terminal dimensions must be between 1 and 4096");
  const std::string first = open_shell(consoles, "host:a", "sleep 30", screen, 1);
  EXPECT_EQ(failure([&] { open_shell(consoles, "host:a", "sleep 30", screen); }),
            "This remote workspace already has an attached terminal");
  consoles.close(first);
  // The key is free at once; the closed console still counts until it has ended.
  std::vector<std::string> open = {open_shell(consoles, "host:a", "sleep 30", screen, 4096)};
  for (int i = 1; i < 15; ++i) {
    open.push_back(open_shell(consoles, "host:" + std::to_string(i), "sleep 30", screen));
  }
  const std::string too_many = "At most 16 remote terminals can be attached at once";
  std::string seventeenth;
  // 15 open and the first one ending: a sixteenth may open once it has gone.
  for (int i = 0; i < 400 && seventeenth.empty(); ++i) {
    try {
      open.push_back(open_shell(consoles, "host:15", "sleep 30", screen));
      seventeenth = failure([&] { open_shell(consoles, "host:16", "sleep 30", screen); });
    } catch (const RemoteTerminalError& e) {
      ASSERT_EQ(std::string(e.what()), too_many);
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(seventeenth, too_many);
  EXPECT_EQ(screen.exit(), std::nullopt);  // a closed console sends no exit

  consoles.close_all();
  EXPECT_EQ(failure([&] { open_shell(consoles, "host:z", "sleep 30", screen); }),
            "Vesk is closing its remote connections");
}

// A program that cannot start and a pseudo-terminal that cannot be had fail with their own action.
TEST(RemoteConsoles, StartFailuresNameTheirStep) {
  RemoteConsoleRegistry consoles;
  Screen screen;
  EXPECT_EQ(
      failure([&] { consoles.open("host:a", "/nonexistent/ssh", {}, 80, 24, screen.output()); }),
      "Could not start SSH for the remote terminal: could not start /nonexistent/ssh: No "
      "such file or directory");
  // Every descriptor taken: no pseudo-terminal can be opened. In a child, to keep this process's.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    RemoteConsoleRegistry mine;
    const std::string text =
        failure([&] { mine.open("host:b", "/bin/sh", {}, 80, 24, screen.output()); });
    ::_exit(text.starts_with("Could not allocate a PTY for the remote terminal: ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RemoteConsoles, InputLimits) {
  RemoteConsoleRegistry consoles;
  Screen screen;
  // A program that never reads: its terminal's input fills, then the queue of 16.
  const std::string id = open_shell(consoles, "host:a", "sleep 30", screen);
  EXPECT_EQ(failure([&] { consoles.write(id, std::string(65537, 'x')); }),
            "Send at most 65536 bytes of terminal input at a time");
  std::string backed_up;
  for (int i = 0; i < 64 && backed_up.empty(); ++i) {
    try {
      consoles.write(id, std::string(65536, 'x'));
    } catch (const RemoteTerminalError& e) {
      backed_up = e.what();
    }
  }
  EXPECT_EQ(backed_up, "Remote terminal input is backed up. Try again shortly");
  consoles.close(id);
  EXPECT_EQ(failure([&] { consoles.write(id, "x"); }),
            "This remote terminal is no longer attached");
  EXPECT_EQ(failure([&] { consoles.resize(id, 80, 24); }),
            "This remote terminal is no longer attached");
  consoles.ack(id, 0);  // a closed console: no error
}

TEST(RemoteConsoles, OutputWaitsForAcknowledgementsThenTheExitFollows) {
  testing::TempDir dir;
  const auto done = dir.path() / "done";
  RemoteConsoleRegistry consoles;
  Screen screen;
  const std::string id =
      open_shell(consoles, "host:a",
                 "for i in $(seq 1 12); do echo line$i; sleep 0.05; done; touch '" + done.native() +
                     "'; sleep 0.3; exit 3",
                 screen);
  ASSERT_TRUE(exists_soon(done));
  ASSERT_TRUE(screen.wait([](Screen& s) { return s.seqs_.size() == 8; }));
  EXPECT_EQ(screen.seqs(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(failure([&] { consoles.ack(id, 9); }), "Unknown remote terminal output frame");
  consoles.ack(id, 8);
  consoles.ack(id, 3);  // lower: changes nothing
  ASSERT_TRUE(screen.wait([](Screen& s) { return s.text_.find("line12") != std::string::npos; }))
      << screen.text();
  for (uint32_t seq = 9; seq < 64; ++seq) {
    try {
      consoles.ack(id, seq);
    } catch (const RemoteTerminalError&) {
      break;
    }
  }
  ASSERT_TRUE(screen.wait([](Screen& s) { return s.exit_.has_value(); }));
  EXPECT_EQ(screen.exit(), (event::Exit{3}));
  EXPECT_EQ(failure([&] { consoles.write(id, "x"); }),
            "This remote terminal is no longer attached");
}

// Eight chunks waiting for their acknowledgement do not hold back the exit code once the
// program's output has ended.
TEST(RemoteConsoles, AFullWindowStillEndsWithTheExitCode) {
  RemoteConsoleRegistry consoles;
  Screen screen;
  open_shell(consoles, "host:a", "for i in $(seq 1 8); do echo line$i; sleep 0.1; done; exit 5",
             screen);
  ASSERT_TRUE(screen.wait([](Screen& s) { return s.exit_.has_value(); })) << screen.text();
  EXPECT_NE(screen.text().find("line8"), std::string::npos) << screen.text();
  EXPECT_EQ(screen.exit(), (event::Exit{5}));
}

// A plain console on a host through the loopback sshd: typing `exit` gives the rest of the
// output, then the exit with code 0.
TEST(RemoteConsoles, AHostConsoleThroughSsh) {
  Host host;
  REQUIRE_HOST(host);
  RemoteConsoleRegistry consoles;
  Screen screen;
  const auto [program, args] = console_command("box", "3e1f0d52-8a0b-4c43-9a57-2f4b6c1d7e90");
  const std::string id = consoles.open("host:h", program, args, 80, 24, screen.output());
  consoles.write(id, "echo hi-$((6*7)); exit\r");
  uint32_t acked = 0;
  ASSERT_TRUE(screen.wait([&](Screen& s) {
    // Acknowledge as a front end would (under the screen's lock: the console waits for it).
    if (!s.seqs_.empty() && s.seqs_.back() > acked) {
      acked = s.seqs_.back();
      consoles.ack(id, acked);
    }
    return s.exit_.has_value();
  })) << screen.text();
  EXPECT_NE(screen.text().find("hi-42"), std::string::npos) << screen.text();
  EXPECT_EQ(screen.exit(), (event::Exit{0}));
}

}  // namespace
}  // namespace vesk::desktop::remote
