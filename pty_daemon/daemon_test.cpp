// The daemon process: its folder, the handshake, the request loop and its end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/server.hpp"
#include "pty_daemon/test_daemon.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"

namespace vesk::pty_daemon {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(Daemon, PublishesAPrivateFolderAndASecondStartLeavesItAlone) {
  TempDir dir;
  const auto folder = dir.path() / "daemon" / "pty-v1";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder,
                               std::filesystem::perms::owner_all);  // used only when private
  write_file(folder / kSocketFile, "stale");
  DaemonProcess daemon(folder);
  const std::string token = read_whole_file(folder / kTokenFile);
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(read_whole_file(folder / kVersionFile), "0.9.16");
  EXPECT_EQ(read_whole_file(folder / kAddressFile), (folder / kSocketFile).string());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / kTokenFile), 0600u);
  EXPECT_EQ(mode_of(folder / kSocketFile), 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder / kTokenTempFile));
  EXPECT_TRUE(lock_daemon_folder(folder));

  EXPECT_EQ(run_daemon_host({folder.string()}, 10s), 0);
  EXPECT_EQ(read_whole_file(folder / kTokenFile), token);
  RawClient client(folder);  // the first daemon still serves
  expect_variant<message::Sessions>(client.ask(request::List{}));

  client.send(request::Shutdown{});
  expect_variant<message::Ok>(client.next());
  ASSERT_EQ(daemon.wait_exit(5s), 0);
  DaemonProcess again(folder);
  EXPECT_NE(read_whole_file(folder / kTokenFile), token);
}

// The token and version of a run are written before its socket is made, and `address` after it:
// a socket that cannot be made (a folder in its place) ends the start with status 1, leaving the
// token and version of that run but no `address`, and the folder unlocked.
TEST(Daemon, TheTokenAndVersionComeBeforeTheSocketAndTheAddressAfterIt) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / kSocketFile / "in-the-way");
  EXPECT_EQ(run_daemon_host({dir.path().string()}, 10s), 1);
  EXPECT_TRUE(std::regex_match(read_whole_file(dir.path() / kTokenFile),
                               std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(read_whole_file(dir.path() / kVersionFile), "0.9.16");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kAddressFile));
  EXPECT_FALSE(lock_daemon_folder(dir.path()));
}

TEST(Daemon, EndsTwoSecondsAfterNoSessionRunsAndCleansUp) {
  TempDir dir;
  DaemonProcess daemon(dir.path(), {}, std::nullopt);
  RawClient client(dir.path());  // a connected client does not keep it alive
  const auto start = std::chrono::steady_clock::now();
  auto created = client.ask(create_request("sh", {"-c", "sleep 0.5"}));
  expect_variant<message::Created>(created);
  ASSERT_EQ(daemon.wait_exit(10s), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  for (const char* name : {kAddressFile, kTokenFile, kVersionFile, kSocketFile}) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / kLockFile));
  EXPECT_FALSE(lock_daemon_folder(dir.path()));
  EXPECT_TRUE(client.closed());
}

// A client that stops reading during a long output is cut off, and the program ends meanwhile:
// the daemon outlives its idle limit until that exit has reached a client, here the one that
// attaches again after the cut-off, and ends after it.
TEST(Daemon, AnExitNoClientWasGivenKeepsTheDaemonUntilOneAttachesAgain) {
  TempDir dir;
  DaemonProcess daemon(dir.path(), {}, std::nullopt);
  RawClient control(dir.path());
  const std::string id =
      expect_variant<message::Created>(
          control.ask(create_request("sh", {"-c", "read go; seq 1 3000000; exit 3"})))
          .id;
  RawClient stalled(dir.path());
  stalled.send(request::Attach{id});
  expect_variant<message::Snapshot>(stalled.next());
  expect_variant<message::Ok>(control.ask(request::Write{id, "go\r"}));
  // From here nothing is read: the daemon cuts the client off.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    pollfd p{stalled.fd(), POLLRDHUP, 0};
    if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the client was not cut off";
  }
  const auto ended = [&] {
    const Message reply = control.ask(request::Write{id, ""});
    const auto* error = std::get_if<message::Error>(&reply);
    return error != nullptr && error->message == "the session has ended";
  };
  while (!ended()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program did not end";
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(3s);  // past the idle limit of 2 seconds
  ASSERT_TRUE(lock_daemon_folder(dir.path()));
  RawClient again(dir.path());
  again.send(request::AttachAfter{id, 1});
  const Message exit = again.next_matching(
      [](const Message& m) { return std::holds_alternative<message::Exit>(m); });
  EXPECT_EQ(std::get<message::Exit>(exit).code, 3);
  EXPECT_EQ(daemon.wait_exit(10s), 0);
}

TEST(Daemon, AStopSignalCleansUpAsTheIdleEndDoes) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  RawClient client(dir.path());
  expect_variant<message::Created>(client.ask(create_request("sleep", {"100"})));
  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  const std::optional<int> status = daemon.wait_exit(5s);
  ASSERT_TRUE(status);
  for (const char* name : {kAddressFile, kTokenFile, kVersionFile, kSocketFile}) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  }
  EXPECT_FALSE(lock_daemon_folder(dir.path()));
  EXPECT_EQ(*status, 0);
}

TEST(Daemon, OnlyAHelloWithTheTokenIsLetIn) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  const std::string token = read_whole_file(dir.path() / kTokenFile);
  const std::string refused = "not allowed: the token is missing or wrong";
  for (const std::string& first : {serialize_daemon_request(request::List{}),
                                   serialize_daemon_request(request::Hello{token + "0"}),
                                   std::string("{"), std::string("\xFF")}) {
    RawClient client(dir.path(), false);
    client.send_line(first);
    EXPECT_EQ(message_error(client.next()), refused) << first;
    EXPECT_TRUE(client.closed());
  }
  RawClient client(dir.path(), false);
  client.send_line(serialize_daemon_request(request::Hello{token}) + "\r");
  expect_variant<message::Ok>(client.next());
  expect_variant<message::Ok>(client.ask(request::Hello{"anything"}));
}

TEST(Daemon, BadLinesAreAnsweredAndTheConnectionStays) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  RawClient client(dir.path());
  struct Case {
    std::string line;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"", "not a request: EOF while parsing a value at line 1 column 0"},
      {R"({"type":"list","type":"list"})", "not a request: duplicate field `type`"},
      {R"({"type":"Hello","token":""})", "not a request: unknown variant `Hello`, expected one of"},
      {R"({"type":"create","cwd":"/","program":"sh","cols":65536,"rows":24})",
       "not a request: invalid value: integer `65536`, expected u16"},
  };
  for (const Case& c : cases) {
    client.send_line(c.line);
    const std::string error = message_error(client.next());
    EXPECT_EQ(error.substr(0, c.error_prefix.size()), c.error_prefix) << error;
  }
  expect_variant<message::Sessions>(client.ask(request::List{}));
  client.send_line(R"({"x":1,"type":"list"})"
                   "\r");
  expect_variant<message::Sessions>(client.next());
  // A line that is not UTF-8 is answered too, and the connection goes on.
  client.send_line("\xC3(");
  EXPECT_EQ(message_error(client.next()), "not a request: the line is not valid UTF-8");
  expect_variant<message::Sessions>(client.ask(request::List{}));
}

// Sends `text` on `fd` until it is sent or the daemon closes the connection; whether all of it
// went.
bool send_until_closed(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), std::min<size_t>(text.size(), 1 << 20), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A request line of `length` bytes before its line feed.
std::string padded(size_t length) {
  const std::string head = R"({"type":"list","pad":")";
  return head + std::string(length - head.size() - 2, 'a') + "\"}\n";
}

// A line longer than the largest request ends its connection, as the first line of a process
// without the token and later: the daemon reads no further, and its other clients and sessions go
// on. A line of the largest length is still read.
TEST(Daemon, AnOverLongLineEndsItsConnection) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  RawClient other(dir.path());
  const std::string id =
      expect_variant<message::Created>(other.ask(create_request("sleep", {"100"}))).id;
  {
    RawClient stranger(dir.path(), false);
    const std::string endless(size_t{256} << 20, 'a');
    std::jthread flood([&] { EXPECT_FALSE(send_until_closed(stranger.fd(), endless)); });
    EXPECT_EQ(message_error(stranger.next()), "not allowed: the token is missing or wrong");
    EXPECT_TRUE(stranger.closed());
  }
  RawClient longest(dir.path());
  ASSERT_TRUE(send_until_closed(longest.fd(), padded(kMaxRequestLine)));
  expect_variant<message::Sessions>(longest.next(30s));
  // Also on a link attached to a session, which holds the link for its output.
  for (const bool attached : {false, true}) {
    RawClient longer(dir.path());
    if (attached) {
      longer.send(request::Attach{id});
      expect_variant<message::Snapshot>(longer.next());
    }
    std::jthread flood([&] { send_until_closed(longer.fd(), padded(kMaxRequestLine + 1)); });
    EXPECT_EQ(message_error(longer.next(30s)), "not a request: the line is longer than " +
                                                   std::to_string(kMaxRequestLine) + " bytes");
    const bool closed = longer.closed();
    if (!closed) ::shutdown(longer.fd(), SHUT_RDWR);  // lets the flood end
    EXPECT_TRUE(closed) << (attached ? "attached" : "not attached");
  }
  EXPECT_EQ(expect_variant<message::Sessions>(other.ask(request::List{})).ids,
            std::vector<std::string>{id});
  RawClient again(dir.path());
  expect_variant<message::Sessions>(again.ask(request::List{}));
}

long daemon_threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

// Connections that do not finish their hello cost the daemon no thread, and are refused once the
// hello's wait has passed; only so many wait at once, each new one in place of the oldest, which
// is refused at once. Meanwhile a client through its hello is served, a slow hello within the wait
// is let in, and a client that connects behind the crowd gets in at once.
TEST(Daemon, HellosNotFinishedInTimeAreRefusedAndFewWaitAtOnce) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  RawClient working(dir.path());
  const long before = daemon_threads(daemon.pid());
  const std::string hello =
      serialize_daemon_request(request::Hello{read_whole_file(dir.path() / kTokenFile)}) + "\n";
  std::vector<std::unique_ptr<RawClient>> halves;
  for (size_t i = 0; i < kMaxAwaitingHello + 32; ++i) {
    halves.push_back(std::make_unique<RawClient>(dir.path(), false));
    send_all(halves.back()->fd(), hello.substr(0, 20));
  }
  RawClient slow(dir.path(), false);
  send_all(slow.fd(), hello.substr(0, 8));
  // The oldest gave their places to the newer ones.
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(message_error(halves[i]->next(kHelloWait / 2)),
              "not allowed: the token is missing or wrong");
    EXPECT_TRUE(halves[i]->closed());
  }
  std::this_thread::sleep_for(1s);
  EXPECT_LE(daemon_threads(daemon.pid()), before);
  send_all(slow.fd(), hello.substr(8));
  expect_variant<message::Ok>(slow.next());
  expect_variant<message::Sessions>(working.ask(request::List{}));

  RawClient later(dir.path(), false);
  send_all(later.fd(), hello);
  expect_variant<message::Ok>(later.next(kHelloWait / 2));
  for (size_t i = 32; i < halves.size(); ++i) {
    EXPECT_EQ(message_error(halves[i]->next(3 * kHelloWait)),
              "not allowed: the token is missing or wrong");
    EXPECT_TRUE(halves[i]->closed());
  }
  EXPECT_TRUE(
      vesk::testing::eventually([&] { return daemon_threads(daemon.pid()) <= before + 4; }, 10s));
  expect_variant<message::Sessions>(later.ask(request::List{}));
}

// Sends each link its text from a thread of its own; how many answered a list within 30 seconds
// (a link that did not is shut down, so that its sender ends).
size_t answers_to(const std::vector<std::pair<RawClient*, std::string_view>>& sends) {
  size_t answered = 0;
  std::vector<std::jthread> senders;
  for (const auto& [link, text] : sends) {
    senders.emplace_back([link, text] { send_until_closed(link->fd(), text); });
  }
  for (const auto& [link, text] : sends) {
    const std::optional<std::string> answer = link->line(30s);
    if (answer && std::holds_alternative<message::Sessions>(parse_daemon_message(*answer))) {
      ++answered;
    } else {
      ::shutdown(link->fd(), SHUT_RDWR);
    }
  }
  return answered;
}

// Links that send lines of the largest length but hold back their line feeds hold together no
// more than the shared bytes and one line. While nobody waits for those bytes, such a line is not
// cut off however long it takes: the first link finishes its line after the hold limit. Once
// another link waits for them (a paste of 20 KB), the line that holds them past the limit is
// refused and its link ended, and the paste is answered; the room is then back for two more lines
// of the largest length side by side.
TEST(Daemon, AnUnfinishedLineHoldsTheRoomOthersWaitForOnlyBriefly) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  RawClient working(dir.path());
  const std::string line = padded(kMaxRequestLine);
  const std::string_view body(line.data(), line.size() - 1);
  // One after the other, so that neither waits for the other's bytes.
  RawClient first(dir.path()), second(dir.path());
  EXPECT_EQ(send_while_taken({&first}, body)[0], body.size());
  EXPECT_EQ(send_while_taken({&second}, body)[0], body.size());
  expect_variant<message::Sessions>(working.ask(request::List{}));
  std::this_thread::sleep_for(kLineHoldLimit + 500ms);
  EXPECT_EQ(answers_to({{&first, "\n"}}), 1u);

  RawClient paste(dir.path());
  EXPECT_EQ(answers_to({{&paste, padded(20000)}}), 1u);
  EXPECT_EQ(message_error(second.next()),
            "not a request: the line was not finished within 5 seconds while other clients "
            "waited");
  EXPECT_TRUE(second.closed());
  RawClient third(dir.path()), fourth(dir.path());
  EXPECT_EQ(answers_to({{&third, line}, {&fourth, line}}), 2u);
  expect_variant<message::Sessions>(first.ask(request::List{}));
}

TEST(Daemon, AStrangersConnectionIsClosedWithoutALine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  TempDir dir;
  DaemonProcess daemon(dir.path());
  // Open the way for the stranger; the daemon must still refuse it.
  ::chmod(dir.path().c_str(), 0711);
  ::chmod((dir.path() / kSocketFile).c_str(), 0666);
  const std::string address = read_whole_file(dir.path() / kAddressFile);
  const std::string hello =
      serialize_daemon_request(request::Hello{read_whole_file(dir.path() / kTokenFile)}) + "\n";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(10);
    Fd fd;
    try {
      fd = connect_unix(address);
    } catch (...) {
      ::_exit(12);
    }
    // The daemon may have closed the connection already, and then the hello does not go out.
    try {
      send_all(fd.get(), hello);
    } catch (const DaemonError&) {
    }
    char c;
    // End of stream or a reset: either way not a single byte.
    ::_exit(::read(fd.get(), &c, 1) <= 0 ? 0 : 11);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no stranger, 11: it got an answer, 12: no connection";
}

TEST(Daemon, AFolderTooDeepForASocketPathUsesAShortPrivateFolder) {
  TempDir dir;
  const auto folder = dir.path() / std::string(60, 'd') / std::string(60, 'e');
  DaemonProcess daemon(folder);
  const std::string address = read_whole_file(folder / kAddressFile);
  EXPECT_LE(address.size(), kMaxSocketPath);
  EXPECT_EQ(address, socket_path_for(folder));
  EXPECT_EQ(mode_of(std::filesystem::path(address).parent_path()), 0700u);
  RawClient client(folder);
  client.send(request::Shutdown{});
  expect_variant<message::Ok>(client.next());
  ASSERT_EQ(daemon.wait_exit(5s), 0);
  EXPECT_FALSE(std::filesystem::exists(address));
}

// Shutdown ends every program before the daemon is gone: one that ends on the hang-up, one that
// ignores it, and one that ignores it and was killed (no longer in the table) just before.
TEST(Daemon, ShutdownEndsEveryProgramAnswersAndEndsAtOnce) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  RawClient client(dir.path());
  const std::string ignores_hang_up = "trap '' HUP; echo ready; exec sleep 100";
  std::vector<message::Created> sessions;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-c", "exec sleep 100"}, {"-c", ignores_hang_up}, {"-c", ignores_hang_up}}) {
    sessions.push_back(expect_variant<message::Created>(client.ask(create_request("sh", args))));
    RawClient reader(dir.path());
    reader.send(request::Attach{sessions.back().id});
    if (args[1] == ignores_hang_up) reader.output_until(sessions.back().id, "ready");
  }
  expect_variant<message::Ok>(client.ask(request::Kill{sessions.back().id}));
  client.send(request::Shutdown{});
  expect_variant<message::Ok>(client.next());
  ASSERT_EQ(daemon.wait_exit(5s), 0);
  // Each is our grandchild's orphan now, a zombie until init reaps it.
  for (const auto& session : sessions) {
    EXPECT_TRUE(vesk::testing::wait_process_ended(static_cast<pid_t>(*session.pid), 1s))
        << session.id;
  }
}

// Once a client has asked for the shutdown the daemon serves no new connection: one made right
// after the answer is not let in.
TEST(Daemon, NoConnectionIsServedAfterAShutdown) {
  for (int round = 0; round < 3; ++round) {
    TempDir dir;
    DaemonProcess daemon(dir.path());
    RawClient client(dir.path());
    const std::string address = read_whole_file(dir.path() / kAddressFile);
    const std::string hello =
        serialize_daemon_request(request::Hello{read_whole_file(dir.path() / kTokenFile)}) + "\n";
    client.send(request::Shutdown{});
    expect_variant<message::Ok>(client.next());
    try {
      Fd late = connect_unix(address);
      send_all(late.get(), hello);
      char reply[64];
      pollfd wait{late.get(), POLLIN, 0};
      const ssize_t n = ::poll(&wait, 1, 3000) > 0 ? ::read(late.get(), reply, sizeof reply) : 0;
      EXPECT_LE(n, 0) << std::string(reply, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    } catch (const DaemonError&) {
      // The daemon was gone already.
    }
    ASSERT_EQ(daemon.wait_exit(5s), 0);
  }
}

TEST(Daemon, SessionsInheritNoDescriptorOfTheDaemon) {
  TempDir dir;
  DaemonProcess daemon(dir.path());
  RawClient client(dir.path());
  // The program ignores the hang-up, so it outlives a daemon that dies (a shutdown would end it).
  const auto created = expect_variant<message::Created>(
      client.ask(create_request("sh", {"-c", "trap '' HUP; echo ready; exec sleep 30"})));
  client.send(request::Attach{created.id});
  client.output_until(created.id, "ready");
  // The program's descriptors once it settled: while the shell and then `sleep` start, they hold
  // files of their own open for a moment (libraries, locale files); an inherited one stays.
  const auto fd_dir = std::filesystem::path("/proc") / std::to_string(*created.pid) / "fd";
  std::vector<std::string> others;
  size_t seen = 0;
  for (int attempt = 0; attempt < 500; ++attempt) {
    others.clear();
    seen = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fd_dir, ec)) {
      const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
      if (!ec && target.rfind("/dev/pts/", 0) != 0)
        others.push_back(entry.path().string() + " -> " + target);
      ++seen;
    }
    if (!ec && others.empty() && seen == 3) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(others, std::vector<std::string>{});
  EXPECT_EQ(seen, 3u);
  const auto pid = static_cast<pid_t>(*created.pid);
  ASSERT_EQ(::kill(daemon.pid(), SIGKILL), 0);
  ASSERT_TRUE(daemon.wait_exit(5s).has_value());
  // Still running, not a zombie waiting to be reaped: only then does the lock say anything.
  std::ifstream stat_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::string fields;
  std::getline(stat_file, fields);
  const size_t name_end = fields.rfind(')');
  ASSERT_NE(name_end, std::string::npos) << "the program should still run";
  EXPECT_EQ(fields.substr(name_end + 2, 1), "S") << fields;
  EXPECT_FALSE(lock_daemon_folder(dir.path()));  // the program does not hold daemon.lock
  ::kill(pid, SIGKILL);
}

TEST(Daemon, UsageLineWithoutAFolderExitsWithTwo) {
  EXPECT_EQ(run_daemon_host({}, 5s), 2);
}

}  // namespace
}  // namespace vesk::pty_daemon
