// Terminal attachments as the desktop sees them: the built vesk-server on pipes, its terminals in
// the real host daemon it starts (`vesk-server --pty-daemon`) under a private HOME.
#include "server/terminal_attachment.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "pty_daemon/client.hpp"
#include "server/terminal_requests.hpp"
#include "testing/child_processes.hpp"
#include "testing/server_streams.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace msg = rpc::message;
namespace ev = rpc::event;
using testing::ServerClient;
using testing::ServerHome;

const fs::path kProgram = VESK_SERVER_PROGRAM;

// A prompt that answers every line it reads, with echo off so only its answers show.
constexpr const char* kEchoLines =
    "stty -echo; echo ready; while read line; do echo \"got:$line\"; stty size; done";

template <class E>
const E* event_as(const rpc::Message& body) {
  const auto* event =
      std::get_if<rpc::ServerEvent>(&static_cast<const rpc::Message::variant&>(body));
  if (event == nullptr) return nullptr;
  return std::get_if<E>(&static_cast<const rpc::ServerEvent::variant&>(*event));
}

bool is_stream_failed(const rpc::Message& body) {
  return std::holds_alternative<msg::StreamFailed>(static_cast<const rpc::Message::variant&>(body));
}

class HostTerminals : public ::testing::Test {
 protected:
  void SetUp() override { server.handshake(); }

  void TearDown() override {
    if (!fs::exists(daemon / "address")) return;
    try {
      pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(daemon);
      pty_daemon::write_request_line(client.link, pty_daemon::request::Shutdown{});
    } catch (const std::exception&) {
    }
  }

  void create(const std::string& session, const std::string& script) {
    const rpc::ResponseResult reply = server.call(rpc::request::TerminalCreate{
        session, home.home().string(), "/bin/sh", {"-c", script}, {}, 80, 24});
    ASSERT_TRUE(std::holds_alternative<core::json::Value>(
        static_cast<const rpc::ResponseResult::variant&>(reply)))
        << core::json::to_string(reply);
  }

  // The next message on the channel; a credit goes back for every event.
  rpc::Message next(uint32_t channel) {
    std::optional<rpc::Message> body = testing::read_on_channel(server, channel);
    if (!body) throw std::runtime_error("the server ended: " + server.stderr_text());
    if (std::holds_alternative<rpc::ServerEvent>(static_cast<rpc::Message::variant&>(*body))) {
      server.send(channel, msg::StreamCredit{});
    }
    return std::move(*body);
  }

  std::vector<rpc::Message> rest_of(uint32_t channel) { return testing::rest_of_channel(server, channel); }

  // Leaves a hook with the daemon for `session`, as a relay does when no hub takes it.
  void keep_hook(const std::string& session, const std::string& harness,
                 const std::string& payload) {
    pty_daemon::DaemonClient client = pty_daemon::connect_daemon_client(daemon);
    pty_daemon::write_request_line(client.link,
                                   pty_daemon::request::Event{session, harness, payload});
    pty_daemon::Message answer;
    ASSERT_EQ(client.messages.recv_for(std::chrono::seconds(5), answer),
              pty_daemon::RecvStatus::Item);
    ASSERT_TRUE(std::holds_alternative<pty_daemon::message::Ok>(answer));
  }

  ServerHome home;
  ServerClient server{kProgram, home};
  fs::path daemon = home.home() / ".vesk-server" / "daemon" / "pty-v1";
};

TEST_F(HostTerminals, InputResizeAndKillReachTheTerminal) {
  create("s1", kEchoLines);
  struct Case {
    uint16_t cols, rows;
    const char* size_seen;  // `stty size` after the attach
  };
  // A zero size is not sent: the terminal keeps the size it was created with.
  for (const Case& c : {Case{100, 30, "30 100"}, Case{0, 30, "30 100"}, Case{90, 0, "30 100"}}) {
    SCOPED_TRACE(c.size_seen);
    const uint32_t channel = testing::attach_terminal(server, "s1", 0, c.cols, c.rows);
    testing::read_terminal_until(server, channel, "ready");
    server.send(channel, msg::TerminalWrite{"one\n"});
    const std::string answer = testing::read_terminal_until(server, channel, c.size_seen);
    EXPECT_NE(answer.find("got:one"), std::string::npos) << answer;
    server.send(channel, msg::TerminalDetach{});
  }
  const uint32_t channel = testing::attach_terminal(server, "s1", 0, 0, 0);
  testing::read_terminal_until(server, channel, "ready");
  server.send(channel, msg::TerminalResize{120, 40});
  server.send(channel, msg::TerminalWrite{"two\n"});
  testing::read_terminal_until(server, channel, "40 120");
  server.send(channel, msg::TerminalKill{});
  for (;;) {
    const rpc::Message body = next(channel);
    ASSERT_EQ(event_as<ev::TerminalError>(body), nullptr) << core::json::to_string(body);
    ASSERT_FALSE(is_stream_failed(body));
    if (const auto* exit = event_as<ev::TerminalExit>(body)) {
      EXPECT_EQ(exit->session, "s1");
      break;
    }
  }
  // The attachment ended cleanly: nothing follows its exit.
  EXPECT_TRUE(rest_of(channel).empty());
}

TEST_F(HostTerminals, AttachAfterReplaysWhatFollowsTheDesktopsLastSeq) {
  create("s1", "stty -echo; echo ready; while read line; do echo \"got:$line\"; done");
  const uint32_t first = testing::attach_terminal(server, "s1");
  testing::read_terminal_until(server, first, "ready");
  server.send(first, msg::TerminalWrite{"a\n"});
  uint32_t seq = 0;
  while (seq == 0) {
    const rpc::Message body = next(first);
    if (const auto* output = event_as<ev::TerminalOutput>(body)) {
      if (output->data.find("got:a") != std::string::npos) seq = output->seq;
    }
  }
  ASSERT_GE(seq, 2u);
  server.send(first, msg::TerminalDetach{});

  struct Case {
    const char* name;
    uint32_t after_seq;
    std::function<void(const rpc::Message&)> check;
  };
  const Case cases[] = {
      {"the output after the last seq", seq - 1,
       [&](const rpc::Message& body) {
         const auto* output = event_as<ev::TerminalOutput>(body);
         ASSERT_NE(output, nullptr) << core::json::to_string(body);
         EXPECT_EQ(output->seq, seq);
         EXPECT_NE(output->data.find("got:a"), std::string::npos);
       }},
      {"a fresh snapshot without a seq", 0,
       [&](const rpc::Message& body) {
         const auto* snapshot = event_as<ev::TerminalSnapshot>(body);
         ASSERT_NE(snapshot, nullptr) << core::json::to_string(body);
         EXPECT_EQ(snapshot->session, "s1");
         EXPECT_EQ(snapshot->last_seq, seq);
         EXPECT_NE(snapshot->data.find("got:a"), std::string::npos);
         EXPECT_TRUE(snapshot->pid.has_value());
       }},
      {"a fresh snapshot for a seq the daemon never sent", seq + 100,
       [&](const rpc::Message& body) {
         const auto* snapshot = event_as<ev::TerminalSnapshot>(body);
         ASSERT_NE(snapshot, nullptr) << core::json::to_string(body);
         EXPECT_EQ(snapshot->last_seq, seq);
       }},
      {"nothing until new output when the desktop has everything", seq,
       [&](const rpc::Message& body) {
         const auto* output = event_as<ev::TerminalOutput>(body);
         ASSERT_NE(output, nullptr) << core::json::to_string(body);
         EXPECT_EQ(output->seq, seq + 1);
         EXPECT_NE(output->data.find("got:b"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t channel = testing::attach_terminal(server, "s1", c.after_seq);
    if (c.after_seq == seq) server.send(channel, msg::TerminalWrite{"b\n"});
    c.check(next(channel));
    server.send(channel, msg::TerminalDetach{});
  }
}

// A desktop that gives no credit while a long output runs holds the attachment back until the
// daemon cuts its link off as fallen behind: the attachment attaches again on a new link and goes
// on, the stream reaches the end of the output and still takes input.
TEST_F(HostTerminals, AnAttachmentCutOffByTheDaemonGoesOn) {
  const fs::path keys = home.home() / "keys";
  create("s1",
         "stty -echo; echo ready; read go; seq 1 3000000; echo END-$((20+22)); "
         "while read line; do echo \"$line\" >> '" +
             keys.string() + "'; echo \"got:$line\"; done");
  const uint32_t channel = testing::attach_terminal(server, "s1");
  testing::read_terminal_until(server, channel, "ready");
  server.send(channel, msg::TerminalWrite{"go\n"});
  // Keys typed while the link is held back, cut off and replaced all reach the program, in order.
  std::string typed;
  for (int k = 1; k <= 40; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(90));
    server.send(channel, msg::TerminalWrite{"k" + std::to_string(k) + "\n"});
    typed += "k" + std::to_string(k) + "\n";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The text of the stream's output and snapshots, only its end kept.
  std::string tail;
  const auto read_until = [&](const std::string& needle) {
    while (tail.find(needle) == std::string::npos) {
      const rpc::Message body = next(channel);
      if (const auto* output = event_as<ev::TerminalOutput>(body)) {
        tail += output->data;
      } else if (const auto* snapshot = event_as<ev::TerminalSnapshot>(body)) {
        tail += snapshot->data;
      } else {
        FAIL() << core::json::to_string(body);
      }
      if (tail.size() > 65536) tail.erase(0, tail.size() - 4096);
    }
  };
  read_until("\n3000000\r\nEND-42");
  server.send(channel, msg::TerminalWrite{"typed\n"});
  read_until("got:typed");
  EXPECT_EQ(testing::read_file(keys), typed + "typed\n");
  EXPECT_NE(server.stderr_text().find("terminal session s1 fell behind the terminal daemon and "
                                      "attached again"),
            std::string::npos)
      << server.stderr_text();
}

TEST_F(HostTerminals, EitherDaemonReleaseServesTheAttachment) {
  create("s1", kEchoLines);
  // This server's release (whatever the whitespace around it) gets the bounded link; any other
  // release the general one. Both stream the terminal.
  for (const std::string& version :
       {std::string(kDaemonVersion) + "\n", std::string("0.9.16"), std::string(kDaemonVersion)}) {
    SCOPED_TRACE(version);
    testing::write_file(daemon / "version", version);
    const uint32_t channel = testing::attach_terminal(server, "s1");
    testing::read_terminal_until(server, channel, "ready");
    server.send(channel, msg::TerminalWrite{"x\n"});
    testing::read_terminal_until(server, channel, "got:x");
    server.send(channel, msg::TerminalDetach{});
  }
}

TEST(DaemonRelease, VersionFileMatchesThisServersReleaseOnly) {
  testing::TempDir folder;
  EXPECT_FALSE(daemon_version_matches(folder.path()));  // no file
  struct Case {
    std::string text;
    bool matches;
  };
  for (const Case& c :
       {Case{std::string(kDaemonVersion), true}, Case{std::string(kDaemonVersion) + "\n", true},
        Case{" " + std::string(kDaemonVersion) + "\r\n", true},
        Case{"\u2028" + std::string(kDaemonVersion) + "\u00a0\n", true}, Case{"0.9.16\n", false},
        Case{"0.9.13", false}, Case{"", false}}) {
    testing::write_file(folder.path() / "version", c.text);
    EXPECT_EQ(daemon_version_matches(folder.path()), c.matches) << c.text;
  }
}

TEST_F(HostTerminals, AttachmentsThatCannotStartSayWhy) {
  // No daemon runs yet: the link cannot be opened.
  const uint32_t none = testing::attach_terminal(server, "s1");
  const rpc::Message refused = next(none);
  const auto* error = event_as<ev::TerminalError>(refused);
  ASSERT_NE(error, nullptr) << core::json::to_string(refused);
  EXPECT_EQ(error->session, "s1");
  EXPECT_EQ(error->message.rfind("no session s1: ", 0), 0u) << error->message;
  EXPECT_TRUE(rest_of(none).empty());

  // A session the daemon does not hold: `attachAfter`, then one `attach`, both refused.
  create("s1", kEchoLines);
  const uint32_t unknown = testing::attach_terminal(server, "nope", 5);
  const rpc::Message body = next(unknown);
  const auto* unknown_error = event_as<ev::TerminalError>(body);
  ASSERT_NE(unknown_error, nullptr) << core::json::to_string(body);
  EXPECT_EQ(*unknown_error, (ev::TerminalError{"nope", "no session nope"}));
  EXPECT_TRUE(rest_of(unknown).empty());
}

TEST_F(HostTerminals, KeptHooksComeFirstAndCreditsBoundTheStream) {
  create("s1", kEchoLines);
  keep_hook("s1", "nobody", "{}");        // not a harness: skipped
  keep_hook("s1", "claude", "not json");  // not JSON: skipped
  for (int i = 0; i < 33; ++i) {
    keep_hook("s1", i % 2 == 0 ? "claude" : "codex", R"({"n":)" + std::to_string(i) + "}");
  }
  // Without credit the first 32 hooks go out; the 33rd waits, goes back to the daemon, and the
  // desktop learns that the stream failed.
  const uint32_t dry = testing::attach_terminal(server, "s1");
  for (int i = 0; i < 32; ++i) {
    std::optional<rpc::Message> body = testing::read_on_channel(server, dry);
    ASSERT_TRUE(body);
    const auto* hook = event_as<ev::AgentHook>(*body);
    ASSERT_NE(hook, nullptr) << core::json::to_string(*body);
    EXPECT_EQ(hook->session, "s1");
    EXPECT_EQ(hook->report.harness,
              i % 2 == 0 ? core::agents::HarnessId::Claude : core::agents::HarnessId::Codex);
    EXPECT_EQ(core::json::to_string(hook->report.payload), R"({"n":)" + std::to_string(i) + "}");
  }
  std::optional<rpc::Message> failed = testing::read_on_channel(server, dry);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(is_stream_failed(*failed)) << core::json::to_string(*failed);

  // The next attachment starts with the hook that was handed back, before any output.
  const uint32_t channel = testing::attach_terminal(server, "s1");
  const rpc::Message first = next(channel);
  const auto* hook = event_as<ev::AgentHook>(first);
  ASSERT_NE(hook, nullptr) << core::json::to_string(first);
  EXPECT_EQ(core::json::to_string(hook->report.payload), R"({"n":32})");
  EXPECT_NE(event_as<ev::TerminalSnapshot>(next(channel)), nullptr);
}

// The hook hub's side of attachments, as the host hub plugs into them: joined with the
// attachment's session and channel, its queued hooks forwarded while streaming, and the hooks
// still queued at the end handed back to the daemon for the next attachment.
class ScriptedHub final : public AttachmentHub {
 public:
  struct Hooks final : AttachmentHooks {
    explicit Hooks(ScriptedHub& hub) : hub(hub) {}
    bool forward(SessionOutput& output) override {
      if (hub.forwarded) return true;
      hub.forwarded = true;
      return post_session_event(
          output, hub.channel,
          ev::AgentHook{hub.session, {core::agents::HarnessId::Claude, core::json::parse("1")}});
    }
    std::vector<rpc::HookReport> leave() override {
      hub.left = true;
      return {{core::agents::HarnessId::Codex, core::json::parse(R"({"queued":true})")}};
    }
    ScriptedHub& hub;
  };
  std::unique_ptr<AttachmentHooks> join(const std::string& s, uint32_t c) override {
    session = s;
    channel = c;
    return std::make_unique<Hooks>(*this);
  }
  std::string session;
  uint32_t channel = 0;
  bool forwarded = false;
  bool left = false;
};

// The frames a session output writes into a pipe, read on a thread of their own.
class FramePipe {
 public:
  FramePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_ = fds[0];
    write_ = fds[1];
    reader_ = std::thread([this] {
      for (;;) {
        unsigned char prefix[4];
        if (!read_exact(reinterpret_cast<char*>(prefix), 4)) return;
        std::string body((size_t(prefix[0]) << 24) | (size_t(prefix[1]) << 16) |
                             (size_t(prefix[2]) << 8) | size_t(prefix[3]),
                         '\0');
        if (!read_exact(body.data(), body.size())) return;
        std::lock_guard guard(mutex_);
        frames_.push_back(rpc::decode_frame(body));
        arrived_.notify_all();
      }
    });
  }
  ~FramePipe() {
    ::close(write_);
    reader_.join();
    ::close(read_);
  }
  int fd() const { return write_; }
  // Waits until a frame satisfies `match`; all frames so far.
  std::vector<rpc::Frame> wait_for(const std::function<bool(const rpc::Frame&)>& match) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return std::any_of(frames_.begin(), frames_.end(), match); });
    return frames_;
  }

 private:
  bool read_exact(char* out, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t got = ::read(read_, out + done, size - done);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }
  int read_ = -1;
  int write_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<rpc::Frame> frames_;
};

TEST(AttachmentHooks, TheHubForwardsWhileStreamingAndItsQueueGoesBackToTheDaemon) {
  testing::TempDir temp;
  const fs::path folder = temp / "daemon";
  const pid_t daemon_pid = ::fork();
  if (daemon_pid == 0) {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execl(kProgram.c_str(), kProgram.c_str(), "--pty-daemon", folder.c_str(), nullptr);
    _exit(127);
  }
  testing::EndsWithScope daemon_end(daemon_pid);
  while (!fs::exists(folder / "address")) {
    ASSERT_EQ(::waitpid(daemon_pid, nullptr, WNOHANG), 0) << "the daemon did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pty_daemon::DaemonClient daemon = pty_daemon::connect_daemon_client(folder);
  auto ask = [&](pty_daemon::Request request) {
    pty_daemon::write_request_line(daemon.link, request);
    pty_daemon::Message answer;
    EXPECT_EQ(daemon.messages.recv_for(std::chrono::seconds(5), answer),
              pty_daemon::RecvStatus::Item);
    return answer;
  };
  pty_daemon::request::Create create;
  create.id = "s1";
  create.cwd = "/";
  create.program = "/bin/sh";
  create.args = {"-c", "echo ready; sleep 30"};
  create.cols = 80;
  create.rows = 24;
  ASSERT_TRUE(std::holds_alternative<pty_daemon::message::Created>(ask(create)));

  ScriptedHub hub;
  {
    FramePipe pipe;
    auto output = std::make_shared<SessionOutput>(pipe.fd());
    output->gates[7] = std::make_shared<CreditGate>();
    const StreamContext stream{7, std::make_shared<ChannelQueue>(), output};
    std::thread attachment([&] {
      run_terminal_attachment(stream, msg::TerminalAttach{"s1", 0, 80, 24}, folder, &hub);
    });
    const auto frames = pipe.wait_for([](const rpc::Frame& frame) {
      return event_as<ev::TerminalSnapshot>(frame.body) != nullptr;
    });
    EXPECT_EQ(hub.session, "s1");
    EXPECT_EQ(hub.channel, 7u);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const rpc::Frame& frame) {
      return event_as<ev::AgentHook>(frame.body) != nullptr;
    }));
    {
      std::lock_guard guard(output->mutex);
      output->gates.at(7)->close();
      output->gates.erase(7);
    }
    attachment.join();
  }
  EXPECT_TRUE(hub.left);
  const pty_daemon::Message kept = ask(pty_daemon::request::Take{"s1"});
  ASSERT_TRUE(std::holds_alternative<pty_daemon::message::Events>(kept));
  EXPECT_EQ(std::get<pty_daemon::message::Events>(kept).events,
            (std::vector<pty_daemon::PendingEvent>{{"codex", R"({"queued":true})"}}));
  ask(pty_daemon::request::Shutdown{});
  daemon_end.wait();
}

}  // namespace
}  // namespace vesk::server
