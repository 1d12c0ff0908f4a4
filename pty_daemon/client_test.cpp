// The client side: connecting, reading message streams, the usage query and the desktop calls.
#include "pty_daemon/client.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/server.hpp"
#include "pty_daemon/test_daemon.hpp"
#include "testing/eventually.hpp"

namespace vesk::pty_daemon {
namespace {

// A folder whose `address` leads to a scripted peer: it accepts one connection and runs `script`
// on it, then keeps the connection open until the test ends.
class FakeDaemon {
 public:
  explicit FakeDaemon(std::function<void(int fd)> script, std::string address_suffix = "") {
    const std::string path = (dir_.path() / "fake.sock").string();
    listener_ = listen_unix(path);
    write_file(dir_.path() / kAddressFile, path + address_suffix);
    write_file(dir_.path() / kTokenFile, "t0ken\n");
    thread_ = std::thread([this, script] {
      for (int i = 0; i < 500 && !connection_.valid(); ++i) {
        if (auto c = accept_unix(listener_.get())) connection_ = std::move(*c);
        std::this_thread::sleep_for(10ms);
      }
      if (connection_.valid()) script(connection_.get());
    });
  }
  ~FakeDaemon() { thread_.join(); }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  Fd listener_;
  Fd connection_;
  std::thread thread_;
};

// Reads the hello line, then writes `lines` as one piece (and then hangs up when asked).
std::function<void(int)> answer_hello_with(std::string lines, bool hang_up = false) {
  return [lines, hang_up](int fd) {
    LineReader reader(fd);
    std::string hello;
    reader.next(hello);
    send_all(fd, lines);
    if (hang_up) ::shutdown(fd, SHUT_RDWR);
  };
}

DaemonError::Kind failure_kind(const std::function<void()>& call) {
  try {
    call();
  } catch (const DaemonError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "the call did not fail";
  return DaemonError::Kind::Io;
}

TEST(DaemonClient, ReadsEveryMessageAfterTheHelloAndSkipsGarbage) {
  FakeDaemon fake(
      answer_hello_with("{\"type\":\"ok\"}\n{\"type\":\"sessions\",\"ids\":[\"a\"]}\r\nnot json\n"
                        "{\"type\":\"sessions\",\"ids\":[\"\xff\"]}\n"  // not UTF-8
                        "{\"type\":\"exit\",\"id\":\"a\",\"code\":null}\n"
                        "{\"type\":\"error\",\"message\":\"terminal daemon client fell behind\"}\n"
                        "{\"type\":\"ok\"}\n"),
      "\xE3\x80\x80\n");  // an address with U+3000 and a line end still connects
  DaemonClient client = connect_daemon_client(fake.folder());
  Message m;
  ASSERT_EQ(recv_daemon_message(client, 5s, m), RecvStatus::Item);
  EXPECT_EQ(expect_variant<message::Sessions>(m).ids, std::vector<std::string>{"a"});
  ASSERT_EQ(recv_daemon_message(client, 5s, m), RecvStatus::Item);
  expect_variant<message::Exit>(m);
  ASSERT_EQ(recv_daemon_message(client, 5s, m), RecvStatus::Item);
  EXPECT_EQ(message_error(m), "terminal daemon client fell behind");
  // Nothing after the fell-behind error is passed on.
  EXPECT_EQ(recv_daemon_message(client, 5s, m), RecvStatus::Disconnected);
}

TEST(DaemonClient, ABoundedLinkStopsReadingWhileItsQueueIsFull) {
  // 8 MiB of output lines cannot fit in the socket's buffers: the daemon side's writes stall
  // (and give up after its send time-out) only because the reader stopped reading.
  const std::string line =
      "{\"type\":\"output\",\"id\":\"a\",\"seq\":1,\"data\":\"" + std::string(4096, 'x') + "\"}\n";
  enum Outcome { Writing, Stalled, AllWritten };
  std::atomic<Outcome> outcome{Writing};
  FakeDaemon fake([&](int fd) {
    LineReader reader(fd);
    std::string hello;
    reader.next(hello);
    send_all(fd, "{\"type\":\"ok\"}\n");
    timeval limit{0, 300000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    try {
      for (int i = 0; i < 2048; ++i) send_all(fd, line);
      outcome = AllWritten;
    } catch (const DaemonError&) {
      outcome = Stalled;
    }
  });
  DaemonClient client = connect_bounded_daemon_client(fake.folder(), 2, 5s);
  while (outcome == Writing) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(outcome, Stalled);
  // What was read arrives whole and in order.
  Message m;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(recv_daemon_message(client, 5s, m), RecvStatus::Item);
    EXPECT_EQ(expect_variant<message::Output>(m).data.size(), 4096u);
  }
}

TEST(DaemonClient, ABoundedChannelReleasesAWaitingSenderWhenItsReceiverGoes) {
  auto [sender, receiver] = make_channel<int>(1);
  auto waiting = std::make_unique<Receiver<int>>(std::move(receiver));
  std::atomic<bool> first_sent{false};
  bool second = true;
  std::thread producer([&, tx = std::move(sender)]() mutable {
    first_sent = tx.send(1);
    second = tx.send(2);  // the channel is full: waits until the receiver goes
  });
  while (!first_sent) std::this_thread::sleep_for(1ms);
  waiting.reset();
  producer.join();
  EXPECT_FALSE(second);
}

TEST(DaemonClient, ConnectFailures) {
  {
    FakeDaemon fake(answer_hello_with("{\"type\":\"error\",\"message\":\"go \\\"away\\\"\"}\n"));
    try {
      connect_daemon(fake.folder());
      FAIL() << "connected";
    } catch (const DaemonError& e) {
      EXPECT_EQ(e.kind(), DaemonError::Kind::Refused);
      EXPECT_EQ(std::string(e.what()),
                R"(the daemon refused this connection: Error { message: "go \"away\"" })");
    }
  }
  {
    FakeDaemon fake(answer_hello_with("{\"type\":\"ok\"}", true));  // no line feed
    EXPECT_EQ(failure_kind([&] { connect_daemon(fake.folder()); }),
              DaemonError::Kind::UnexpectedEof);
  }
  {
    FakeDaemon fake(answer_hello_with("[1,2]\n"));
    EXPECT_EQ(failure_kind([&] { connect_daemon(fake.folder()); }), DaemonError::Kind::InvalidData);
  }
  // A reply that is not UTF-8 fails with the decoding error alone: where it failed.
  for (const auto& [reply, text] : std::vector<std::pair<std::string, std::string>>{
           {"{\"type\":\"ok\xff\"}\n", "invalid utf-8 sequence of 1 bytes from index 11"},
           {"{\"type\":\"ok\"}\xe2\x82\n", "incomplete utf-8 byte sequence from index 13"}}) {
    FakeDaemon fake(answer_hello_with(reply));
    try {
      connect_daemon(fake.folder());
      ADD_FAILURE() << "connected";
    } catch (const DaemonError& e) {
      EXPECT_EQ(e.kind(), DaemonError::Kind::InvalidData);
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  // A single request reports the system's text alone, whichever step failed.
  TempDir empty;
  DaemonHost host(empty.path());
  EXPECT_EQ(failure_kind([&] { connect_daemon(empty.path()); }), DaemonError::Kind::NotFound);
  EXPECT_EQ(send_daemon_request(host, request::Kill{"s1"}), "No such file or directory");
  write_file(empty.path() / kAddressFile, (empty.path() / "none.sock").string());
  write_file(empty.path() / kTokenFile, "x");
  EXPECT_EQ(failure_kind([&] { connect_daemon(empty.path()); }), DaemonError::Kind::NotFound);
  write_file(empty.path() / "none.sock", "");
  EXPECT_EQ(send_daemon_request(host, request::Kill{"s1"}), "Connection refused");
}

TEST(DaemonClient, UsageQueryGivesUpAtItsDeadline) {
  for (const std::string& answer : {std::string(), std::string("{\"type\":\"ok\"}\n")}) {
    FakeDaemon fake(answer_hello_with(answer));  // never answers (the usage request)
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_kind([&] { query_daemon_usage(fake.folder(), 300ms); }),
              DaemonError::Kind::TimedOut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
  }
  FakeDaemon other(answer_hello_with("{\"type\":\"ok\"}\n{\"type\":\"sessions\",\"ids\":[]}\n"));
  EXPECT_EQ(failure_kind([&] { query_daemon_usage(other.folder(), 2s); }),
            DaemonError::Kind::InvalidData);
}

// A daemon whose queue of connections waiting to be accepted is full (it takes no more while
// enough of them have not finished their hello) makes a connect wait: the hello's and the usage
// query's limits cover that wait too.
TEST(DaemonClient, ConnectingToAFullQueueGivesUpAtTheLimit) {
  TempDir dir;
  const std::string path = (dir.path() / "full.sock").string();
  Fd listener = listen_unix(path);  // never accepts
  write_file(dir.path() / kAddressFile, path);
  write_file(dir.path() / kTokenFile, "t0ken");
  std::vector<Fd> queued;
  for (;;) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_un addr = [&] {
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::memcpy(a.sun_path, path.data(), path.size());
      return a;
    }();
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) break;
    queued.push_back(std::move(fd));
  }
  const std::vector<std::function<void()>> calls = {
      [&] { connect_daemon(dir.path(), 300ms); },
      [&] { query_daemon_usage(dir.path(), 300ms); },
  };
  for (const auto& call : calls) {
    auto kind = std::async(std::launch::async, [&] { return failure_kind(call); });
    const bool ended = kind.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the connect waited past its limit";
    if (!ended) listener.reset();  // lets the waiting connect fail
    EXPECT_EQ(kind.get(), DaemonError::Kind::TimedOut);
  }
}

class DesktopCallsTest : public ::testing::Test {
 protected:
  TempDir dir;
  DaemonProcess daemon{dir.path()};
  RawClient control{dir.path()};

  std::string start(const std::vector<std::string>& args) {
    return expect_variant<message::Created>(control.ask(create_request("sh", args))).id;
  }
};

TEST_F(DesktopCallsTest, AttachDeliversSnapshotOutputAndExit) {
  const std::string id = start({"-c", "echo first; read -r l; echo \"<$l>\"; exit 4"});
  control.send(request::Attach{id});
  control.output_until(id, "first");
  DaemonAttachment attached = attach_daemon_session(dir.path(), id, 100, 30);
  EXPECT_TRUE(attached.pid.has_value());
  // The size is the terminal's, which the snapshot reports, not the one asked for.
  EXPECT_EQ(std::make_pair(attached.size->cols, attached.size->rows),
            std::make_pair(uint16_t{80}, uint16_t{24}));
  OutputChunk chunk;
  ASSERT_EQ(attached.output.recv_for(5s, chunk), RecvStatus::Item);
  // The snapshot comes first, as a screen: like every screen, after a reset.
  EXPECT_EQ(chunk.kind, ChunkKind::Screen);
  EXPECT_TRUE(chunk.data.starts_with(kScreenReset));
  EXPECT_NE(chunk.data.find("first"), std::string::npos);
  uint32_t last_seq = chunk.seq;
  attached.writer->send(request::Write{id, "typed\r"});
  std::string seen;
  while (seen.find("<typed>") == std::string::npos) {
    ASSERT_EQ(attached.output.recv_for(5s, chunk), RecvStatus::Item);
    EXPECT_EQ(chunk.seq, last_seq + 1);  // live output carries the daemon's numbers
    last_seq = chunk.seq;
    seen += chunk.data;
  }
  std::optional<int32_t> code;
  ASSERT_EQ(attached.exit.recv_for(5s, code), RecvStatus::Item);
  EXPECT_EQ(code, 4);

  // An ended session: snapshot text, then its exit code.
  DaemonAttachment ended = attach_daemon_session(dir.path(), id, 80, 24);
  ASSERT_EQ(ended.output.recv_for(5s, chunk), RecvStatus::Item);
  EXPECT_NE(chunk.data.find("<typed>"), std::string::npos);
  EXPECT_EQ(chunk.seq, last_seq);
  ASSERT_EQ(ended.exit.recv_for(5s, code), RecvStatus::Item);
  EXPECT_EQ(code, 4);

  try {
    attach_daemon_session(dir.path(), "nope", 80, 24);
    FAIL() << "attached to a missing session";
  } catch (const DaemonError& e) {
    EXPECT_EQ(std::string(e.what()), "no session nope");
  }
}

// An attached session's requests do not wait for their answers, which are read as they come: a
// write the daemon refuses is told with its text, once for a run of refusals; a refused resize is
// not a refused write.
TEST_F(DesktopCallsTest, AWriteTheDaemonRefusesIsToldOnceForARun) {
  // The program ignores the hang-up that a kill sends first, so it runs on for a while after its
  // session is gone from the daemon.
  const std::string id = start({"-c", "trap '' HUP; while read -r l; do echo \"<$l>\"; done"});
  DaemonAttachment attached = attach_daemon_session(dir.path(), id, 80, 24);
  auto [told_tx, told_rx] = make_channel<std::string>();
  attached.writer->refusals->listen(
      [tx = std::make_shared<Sender<std::string>>(std::move(told_tx))](std::string text) {
        tx->send(std::move(text));
      });
  attached.writer->send(request::Resize{id, 0, 0});
  attached.writer->send(request::Write{id, "one\r"});
  std::string seen;
  OutputChunk chunk;
  while (seen.find("<one>") == std::string::npos) {
    ASSERT_EQ(attached.output.recv_for(5s, chunk), RecvStatus::Item);
    seen += chunk.data;
  }
  expect_variant<message::Ok>(control.ask(request::Kill{id}));
  attached.writer->send(request::Write{id, "two\r"});
  attached.writer->send(request::Write{id, "three\r"});
  std::string told;
  ASSERT_EQ(told_rx.recv_for(5s, told), RecvStatus::Item);
  EXPECT_EQ(told, "no session " + id);
  EXPECT_EQ(told_rx.recv_for(500ms, told), RecvStatus::TimedOut) << told;
}

// Whether the daemon's snapshot of `id` shows `text`, asked until it does or 60 seconds passed.
bool snapshot_shows(const std::filesystem::path& folder, const std::string& id,
                    const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (daemon_snapshot(folder, id).data.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Waits until the session's screen shows a line of `seq` at or past `count`: the line itself
// scrolls off within moments of being written, so the test asks for any later one.
bool snapshot_counts_past(const std::filesystem::path& folder, const std::string& id,
                          unsigned long count) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const std::string data = daemon_snapshot(folder, id).data;
    for (size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 1)) {
      size_t end = at + 1;
      while (end < data.size() && data[end] >= '0' && data[end] <= '9') ++end;
      const size_t digits = end - at - 1;
      if (digits > 0 && digits <= 9 && std::stoul(data.substr(at + 1, digits)) >= count) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// An attachment whose reader is held still (here by a relay between the link's reader and the
// attachment) while a long output runs is cut off by the daemon: it attaches again on its own
// link after the last batch it passed on, takes the daemon's snapshot as a fresh screen when the
// daemon no longer has those batches, and goes on; no exit is reported.
TEST_F(DesktopCallsTest, ACutOffAttachmentAttachesAgain) {
  const std::filesystem::path keys = dir.path() / "keys";
  const std::string id = start(
      {"-c", "read go; seq 1 8000000; echo END-$((20+22)); while read -r k; do echo \"$k\" >> '" +
                 keys.string() +
                 "'; [ \"$k\" = k150 ] && break; done; read x; echo \"<$x>\"; read y"});
  DaemonLink link = connect_daemon(dir.path());
  Receiver<Message> held = spawn_link_reader(link, 4);  // stops reading once 4 messages wait
  auto [relay_tx, relay_rx] = make_channel<Message>();
  std::promise<void> release;
  // Detached: it ends with the link, and a test that stops early drops the promise.
  std::thread([held = std::move(held), tx = std::move(relay_tx),
               released = release.get_future()]() mutable {
    if (auto snapshot = held.recv()) tx.send(std::move(*snapshot));
    released.wait();
    while (auto message = held.recv()) {
      if (!tx.send(std::move(*message))) break;
    }
  }).detach();
  DaemonAttachment attached = attach_on_link(dir.path(), link, std::move(relay_rx), id, 80, 24);
  attached.writer->send(request::Write{id, "go\r"});
  // Well past what the daemon queues for a client.
  ASSERT_TRUE(snapshot_counts_past(dir.path(), id, 3000000));
  // Keys typed while the attachment is cut off and attaches again reach the program, in order.
  std::string typed;
  for (int k = 1; k <= 150; ++k) {
    attached.writer->send(request::Write{id, "k" + std::to_string(k) + "\r"});
    typed += "k" + std::to_string(k) + "\n";
    if (k == 50) release.set_value();
  }

  std::string tail;
  bool resumed = false, screen = false;
  const auto read_until = [&](const std::string& text) {
    OutputChunk chunk;
    while (tail.find(text) == std::string::npos) {
      ASSERT_EQ(attached.output.recv_for(10s, chunk), RecvStatus::Item) << tail;
      resumed = resumed || chunk.kind == ChunkKind::Resumed;
      if (chunk.kind == ChunkKind::Screen) {
        screen = true;
        EXPECT_TRUE(chunk.data.starts_with(kScreenReset));
      }
      tail += chunk.data;
      if (tail.size() > 65536) tail.erase(0, tail.size() - 4096);
    }
  };
  read_until("\n8000000\r\nEND-42");
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(screen);  // the daemon keeps far less than the output that was cut off
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!(std::filesystem::exists(keys) && vesk::testing::read_file(keys) == typed) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(vesk::testing::read_file(keys), typed);
  attached.writer->send(request::Write{id, "typed\r"});
  read_until("<typed>");
  std::optional<int32_t> code;
  EXPECT_EQ(attached.exit.recv_for(200ms, code), RecvStatus::TimedOut);
}

// A reader that falls behind its attachment's bound loses the backlog: it gets one fresh screen
// from the daemon (after a reset) and the output after it, not every batch. A daemon held still
// while the screen is asked of it answers late, and is asked again until it does.
TEST_F(DesktopCallsTest, ASlowReaderGetsAFreshScreen) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "the daemon held for 5 seconds" : "the daemon answering");
    const std::string id = start({"-c", "read go; seq 1 200000; echo END-$((20+22)); read x"});
    DaemonAttachment attached = attach_daemon_session(dir.path(), id, 80, 24, 65536);
    attached.writer->send(request::Write{id, "go\r"});
    ASSERT_TRUE(snapshot_shows(dir.path(), id, "\n200000\r\nEND-42"));
    std::this_thread::sleep_for(200ms);
    // Lets the daemon go on after 5 seconds, however the test ends.
    struct Resume {
      ~Resume() {
        if (thread.joinable()) thread.join();
      }
      std::thread thread;
    } resume;
    if (held) {
      ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
      resume.thread = std::thread([pid = daemon.pid()] {
        std::this_thread::sleep_for(5s);
        ::kill(pid, SIGCONT);
      });
    }
    OutputChunk chunk;
    ASSERT_EQ(attached.output.recv_for(5s, chunk), RecvStatus::Item);
    EXPECT_EQ(chunk.kind, ChunkKind::Screen);
    EXPECT_TRUE(chunk.data.starts_with(kScreenReset));
    EXPECT_NE(chunk.data.find("\n200000\r\nEND-42"), std::string::npos);
    // What the queue still held is in the screen already.
    const uint32_t screen_seq = chunk.seq;
    while (attached.output.recv_for(200ms, chunk) == RecvStatus::Item) {
      EXPECT_GT(chunk.seq, screen_seq);
    }
  }
}

// Connects to the daemon of `folder` and sends half a hello, over and over from its own thread,
// each time the daemon refuses or closes the connection, until it is dropped.
class HalfHelloFlood {
 public:
  HalfHelloFlood(const std::filesystem::path& folder, size_t threads) {
    const std::string address = read_whole_file(folder / kAddressFile);
    for (size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, address](std::stop_token stop) {
        while (!stop.stop_requested()) {
          Fd fd;
          try {
            fd = connect_unix(address, 100ms);
          } catch (const DaemonError&) {
            continue;
          }
          ::send(fd.get(), R"({"type":"hello","tok)", 20, MSG_NOSIGNAL);
          ++connections;
          for (char chunk[256]; !stop.stop_requested();) {
            pollfd entry{fd.get(), POLLIN, 0};
            if (::poll(&entry, 1, 100) > 0 && ::read(fd.get(), chunk, sizeof chunk) <= 0) break;
          }
        }
      });
    }
  }

  std::atomic<size_t> connections{0};

 private:
  std::vector<std::jthread> threads_;
};

// A crowd of processes of this user that send half a hello and connect again once refused keeps
// the desktop waiting no longer than usual: it connects, passes its hello, creates a session and
// attaches to it within its own limits, well inside the time a hello may take.
TEST_F(DesktopCallsTest, ACrowdOfHalfHellosLeavesTheDesktopItsUsualSpeed) {
  HalfHelloFlood flood(dir.path(), 3 * kMaxAwaitingHello);
  ASSERT_TRUE(
      vesk::testing::eventually([&] { return flood.connections >= 4 * kMaxAwaitingHello; }, 30s));
  const auto began = std::chrono::steady_clock::now();
  SessionStart start;
  start.cwd = dir.path().string();
  start.program = "/bin/sh";
  DaemonAttachment created = spawn_daemon_session(dir.path(), "crowded", start);
  created.writer->send(request::Write{"crowded", "echo $((6*7))-seen\r"});
  DaemonAttachment attached = attach_daemon_session(dir.path(), "crowded", 80, 24);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, kHelloWait / 2);
  std::string seen;
  for (OutputChunk chunk; seen.find("42-seen") == std::string::npos;) {
    ASSERT_EQ(attached.output.recv_for(10s, chunk), RecvStatus::Item) << seen;
    seen += chunk.data;
  }
  // Still at it: the crowd was let in and refused all along.
  const size_t so_far = flood.connections;
  EXPECT_TRUE(vesk::testing::eventually([&] { return flood.connections > so_far; }, 10s));
}

TEST_F(DesktopCallsTest, PendingEventsProbeAndMemory) {
  DaemonClient relay = connect_daemon_client(dir.path());
  send_daemon_event(relay, request::Event{"sess", "claude", R"({"hook":"Stop"})"});
  Message reply;
  ASSERT_EQ(recv_daemon_message(relay, 10s, reply), RecvStatus::Item);
  expect_variant<message::Ok>(reply);
  EXPECT_EQ(take_pending_events(dir.path(), "sess"),
            (std::vector<PendingEvent>{{"claude", R"({"hook":"Stop"})"}}));
  EXPECT_TRUE(take_pending_events(dir.path(), "sess").empty());

  DaemonHost host(dir.path());
  EXPECT_EQ(probe_daemon(host), ProbeOutcome::Untried);
  host.record_start(StartOutcome::Succeeded);
  EXPECT_EQ(probe_daemon(host), ProbeOutcome::Reachable);

  start({"-c", "sleep 30"});
  // The session's memory changes while its program starts: compare with readings on both sides
  // that agree, taken once it holds still.
  std::optional<DaemonUsageTotals> usage, again;
  std::optional<uint32_t> mib;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    usage = read_daemon_usage(dir.path());
    mib = daemon_memory_mib(&host);
    again = read_daemon_usage(dir.path());
    ASSERT_TRUE(usage.has_value() && again.has_value());
  } while (usage->memory_kib != again->memory_kib);
  EXPECT_EQ(usage->sessions, 1u);
  EXPECT_GT(usage->memory_kib, 0u);
  EXPECT_EQ(mib, usage->memory_kib / 1024);
  EXPECT_EQ(daemon_memory_mib(nullptr), std::nullopt);

  control.send(request::Shutdown{});
  expect_variant<message::Ok>(control.next());
  ASSERT_EQ(daemon.wait_exit(5s), 0);
  EXPECT_EQ(probe_daemon(host), ProbeOutcome::Unreachable);
  EXPECT_TRUE(take_pending_events(dir.path(), "sess").empty());
  EXPECT_EQ(read_daemon_usage(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace vesk::pty_daemon
