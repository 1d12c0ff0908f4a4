// SSH consoles with real pseudo-terminals and real threads: a shell program stands in for ssh
// where the host does not matter; the last case logs into the loopback sshd.
#include "desktop/remote/remote_console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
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

// What opening a console in a child process gave, after `narrow` limited what the child may
// take: the failure's text, and whether the program was started (the kernel opens a program to
// start it, which inotify reports). In a child, to keep this process's limits.
struct StartOutcome {
  std::string text;
  bool started = false;
};

StartOutcome open_in_child(const std::function<void()>& narrow) {
  testing::TempDir dir;
  const std::filesystem::path program = dir / "program";
  testing::write_file(program, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  int report[2];
  if (::pipe(report) != 0) return {"no pipe", false};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, program.c_str(), IN_OPEN);
    RemoteConsoleRegistry consoles;
    Screen screen;
    narrow();
    std::string text =
        failure([&] { consoles.open("host:a", program, {}, 80, 24, screen.output()); });
    char events[4096];
    text += ::read(watch, events, sizeof events) > 0 ? '1' : '0';
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (text.empty()) return {"the child reported nothing", false};
  const bool started = text.back() == '1';
  text.pop_back();
  return {text, started};
}

// Leaves the child exactly `free` descriptors to open.
void leave_descriptors(int free) {
  const rlimit limit{64, 64};
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  for (int i = 0; i < free && !taken.empty(); ++i) {
    ::close(taken.back());
    taken.pop_back();
  }
}

// Lets the child start exactly `threads` more threads: each takes a stack of 256 MiB, and the
// address space may grow by that many stacks and a half.
void leave_threads(int threads) {
  constexpr size_t kStack = size_t{256} << 20;
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, kStack);
  ::pthread_setattr_default_np(&attr);
  ::mallopt(M_ARENA_MAX, 1);
  size_t used = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) used = std::stoull(line.substr(7)) * 1024;
  }
  const rlimit limit{used + static_cast<size_t>(threads) * kStack + kStack / 2, RLIM_INFINITY};
  ::setrlimit(RLIMIT_AS, &limit);
}

// Each step that fails names its own action and gives the system's text alone, and the program
// starts only after every other step: the pseudo-terminal, its reader and writer, the console's
// thread and the threads that read and write.
TEST(RemoteConsoles, StartFailuresNameTheirStepAndComeBeforeTheProgram) {
  RemoteConsoleRegistry consoles;
  Screen screen;
  EXPECT_EQ(
      failure([&] { consoles.open("host:a", "/nonexistent/ssh", {}, 80, 24, screen.output()); }),
      "Could not start SSH for the remote terminal: No such file or directory");

  const std::string emfile = "Too many open files";
  const std::string eagain = "Resource temporarily unavailable";
  struct Case {
    std::function<void()> narrow;
    std::string text;  // "no failure": the console opened and the program was started
  };
  const std::vector<Case> cases = {
      {[] { leave_descriptors(1); }, "Could not allocate a PTY for the remote terminal: " + emfile},
      {[] { leave_descriptors(2); }, "Could not read the remote terminal: " + emfile},
      {[] { leave_descriptors(3); }, "Could not write to the remote terminal: " + emfile},
      {[] { leave_descriptors(4); }, "Could not start SSH for the remote terminal: " + emfile},
      {[] { leave_threads(0); }, "Could not start the remote terminal: " + eagain},
      {[] { leave_threads(1); }, "Could not start reading the remote terminal: " + eagain},
      {[] { leave_threads(2); }, "Could not start writing to the remote terminal: " + eagain},
      {[] { leave_threads(3); }, "no failure"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const StartOutcome outcome = open_in_child(cases[i].narrow);
    EXPECT_EQ(outcome.text, cases[i].text);
    EXPECT_EQ(outcome.started, cases[i].text == "no failure");
  }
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
  consoles.ack(id, 0);  // a closed console: no error, whatever the number
  consoles.ack(id, 5);
  // Also at once, while the closed console's threads still end: nothing was sent, nothing fails.
  const std::string quiet = open_shell(consoles, "host:b", "sleep 30", screen);
  consoles.close(quiet);
  consoles.ack(quiet, 1);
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

// A process the program left behind that still holds the terminal (it ignores the hang-up its
// session's end sends) keeps neither the exit nor the key: the exit follows 2 quiet seconds after
// the program's last output.
TEST(RemoteConsoles, WhatStillHoldsTheTerminalDoesNotHoldTheExit) {
  testing::TempDir dir;
  const auto holder = dir / "holder";
  Screen screen;
  Screen next;
  RemoteConsoleRegistry consoles;
  const std::string file = "'" + holder.native() + "'";
  // The holder ignores the hang-up before it writes its number; only then does the program end.
  open_shell(consoles, "host:a",
             "(trap '' HUP; exec sh -c 'echo $$ > \"$0\"; exec sleep 60' " + file + ") & " +
                 "while [ ! -s " + file + " ]; do sleep 0.05; done; echo done; exit 4",
             screen);
  const bool ended = screen.wait([](Screen& s) { return s.exit_.has_value(); });
  if (exists_soon(holder)) ::kill(std::stoi(testing::read_file(holder)), SIGKILL);
  ASSERT_TRUE(ended) << screen.text();
  EXPECT_EQ(screen.exit(), (event::Exit{4}));
  EXPECT_NE(screen.text().find("done"), std::string::npos) << screen.text();
  EXPECT_EQ(failure([&] { open_shell(consoles, "host:a", "exit 0", next); }), "no failure");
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
