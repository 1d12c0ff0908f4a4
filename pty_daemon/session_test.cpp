// Requests on sessions: create, write, resize, list, kill, usage and the history requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "pty_daemon/client.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/history.hpp"
#include "pty_daemon/scrollback_buffer.hpp"
#include "pty_daemon/test_daemon.hpp"

namespace vesk::pty_daemon {
namespace {

bool is_output(const Message& m) {
  return std::holds_alternative<message::Output>(m);
}

class SessionTest : public ::testing::Test {
 protected:
  TempDir dir;
  DaemonProcess daemon{dir.path()};
  RawClient client{dir.path()};

  std::string create(const std::vector<std::string>& shell_args, std::string id = "") {
    return expect_variant<message::Created>(client.ask(create_request("sh", shell_args, id))).id;
  }
  // Replies on a connection with attached sessions come between their pushes.
  Message reply(const Request& request) {
    client.send(request);
    return client.next_matching([](const Message& m) {
      return !std::holds_alternative<message::Output>(m) &&
             !std::holds_alternative<message::Exit>(m);
    });
  }
  // Writes `text` to the session; waits for the reply and for `pattern` in the output, which may
  // come in either order.
  void type(const std::string& id, const std::string& text, const std::string& pattern) {
    client.send(request::Write{id, text});
    bool answered = false;
    std::string seen;
    while (!answered || seen.find(pattern) == std::string::npos) {
      const Message m = client.next(10s);
      if (const auto* out = std::get_if<message::Output>(&m); out && out->id == id) {
        seen += out->data;
      } else {
        expect_variant<message::Ok>(m);
        answered = true;
      }
    }
  }
  std::vector<std::string> list() {
    auto ids = expect_variant<message::Sessions>(reply(request::List{})).ids;
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Attaches and returns the snapshot.
  message::Snapshot attach(RawClient& c, const std::string& id) {
    c.send(request::Attach{id});
    return expect_variant<message::Snapshot>(c.next());
  }
};

TEST_F(SessionTest, IdsAreGeneratedGivenAndNeverReused) {
  EXPECT_EQ(create({"-c", "sleep 30"}), "s1");
  request::Create bad = create_request("sh", {});
  bad.cwd = "/nonexistent";
  EXPECT_EQ(message_error(client.ask(bad)), "not a folder: /nonexistent");  // takes s2
  EXPECT_EQ(create({"-c", "sleep 30"}, "s4"), "s4");
  EXPECT_EQ(create({"-c", "sleep 30"}), "s3");
  EXPECT_EQ(message_error(client.ask(create_request("sh", {}))), "session s4 already exists");
  EXPECT_EQ(message_error(client.ask(create_request("sh", {}, "s1"))), "session s1 already exists");
  EXPECT_EQ(list(), (std::vector<std::string>{"s1", "s3", "s4"}));
}

TEST_F(SessionTest, CreateRefusals) {
  struct Case {
    request::Create create;
    std::string error;
  };
  const std::string not_a_program = (dir.path() / "notes.txt").string();
  write_file(not_a_program, "plain words\n");
  std::filesystem::permissions(not_a_program, std::filesystem::perms::owner_all);
  auto with = [](auto change) {
    request::Create c = create_request("sh", {});
    change(c);
    return c;
  };
  const std::vector<Case> cases = {
      // The size is checked before the folder.
      {with([](auto& c) {
         c.rows = 0;
         c.cwd = "/nonexistent";
       }),
       "size must be above zero"},
      {with([](auto& c) { c.cols = 0; }), "size must be above zero"},
      {with([](auto& c) { c.cwd = "/etc/hostname"; }), "not a folder: /etc/hostname"},
      {with([](auto& c) { c.program = "no-such-program-here"; }), "No such file or directory"},
      {with([&](auto& c) { c.program = not_a_program; }), "Exec format error"},
      // The system would see only the part before a NUL.
      {with([&](auto& c) { c.cwd = dir.path().string() + std::string("\0x", 2); }),
       "not a folder: " + dir.path().string() + std::string("\0x", 2)},
      {with([](auto& c) { c.program = std::string("sh\0x", 4); }), "Invalid argument"},
      {with([](auto& c) {
         c.args = {"-c", std::string("sleep 30\0x", 10)};
       }),
       "Invalid argument"},
      {with([](auto& c) {
         c.env = {{"CUT", std::string("a\0b", 3)}};
       }),
       "Invalid argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_error(client.ask(c.create)), c.error);
  EXPECT_TRUE(list().empty());
}

TEST_F(SessionTest, EnvironmentTakesTermThenTheRequestsPairs) {
  request::Create create =
      create_request("sh", {"-c", "echo \"[$TERM|$FIRST|$VESK_SEEN]\"; sleep 5"});
  create.env = {{"FIRST", "one"}, {"VESK_SEEN", "x"}, {"FIRST", "two"}};
  const std::string id = expect_variant<message::Created>(client.ask(create)).id;
  client.send(request::Attach{id});
  client.output_until(id, "[xterm-256color|two|x]");

  create = create_request("sh", {"-c", "echo \"[$TERM]\"; sleep 5"});
  create.env = {{"TERM", "dumb"}};
  const std::string dumb = expect_variant<message::Created>(reply(create)).id;
  client.send(request::Attach{dumb});
  client.output_until(dumb, "[dumb]");
}

TEST(SessionEnvironment, LauncherVariablesOfAnAppImageDoNotReachSessions) {
  TempDir dir;
  DaemonProcess daemon(dir.path(), {"APPIMAGE=/opt/vesk.AppImage", "APPDIR=/tmp/.mount_vesk",
                                    "OWD=/home/u", "ARGV0=vesk"});
  RawClient client(dir.path());
  request::Create create =
      create_request("sh", {"-c", "echo \"[$APPIMAGE|$APPDIR|$OWD|$ARGV0]\"; sleep 5"});
  create.env = {{"OWD", "mine"}};  // the request's own pairs still apply
  const std::string id = expect_variant<message::Created>(client.ask(create)).id;
  client.send(request::Attach{id});
  client.output_until(id, "[||mine|]");
}

TEST_F(SessionTest, WriteReachesTheProgramAsUtf8AndResizeChangesTheSize) {
  const std::string id = create({"-c",
                                 "stty -echo; while read -r line; do echo \"<$line>\"; "
                                 "stty size; done"});
  const message::Snapshot first = attach(client, id);
  EXPECT_EQ(std::make_pair(first.cols, first.rows), std::make_pair(uint16_t{80}, uint16_t{24}));
  type(id, "héllo €\r", "<héllo €>");
  expect_variant<message::Ok>(reply(request::Resize{id, 132, 43}));
  type(id, "x\r", "43 132");
  // A later snapshot says the size its output was drawn at.
  RawClient second(dir.path());
  const message::Snapshot later = attach(second, id);
  EXPECT_EQ(std::make_pair(later.cols, later.rows), std::make_pair(uint16_t{132}, uint16_t{43}));
  struct Case {
    Request request;
    std::string error;
  };
  const std::vector<Case> cases = {
      {request::Resize{id, 0, 10}, "size must be above zero"},
      {request::Resize{"nope", 0, 10}, "no session nope"},  // the id is checked first
      {request::Write{"nope", "x"}, "no session nope"},
      {request::Attach{"nope"}, "no session nope"},
      {request::AttachAfter{"nope", 1}, "no session nope"},
      {request::Kill{"nope"}, "no session nope"},
      {request::Foreground{"nope"}, "no session nope"},
      {request::Hibernate{"nope"}, "no session nope"},
      {request::Wake{"nope"}, "no session nope"},
  };
  for (const Case& c : cases) {
    client.send(c.request);
    const Message reply = client.next_matching(
        [](const Message& m) { return !std::holds_alternative<message::Output>(m); });
    EXPECT_EQ(message_error(reply), c.error);
  }
}

// Attaching to a program on the alternate screen replays it with the whole screen as the scroll
// region and asks the program to redraw.
TEST_F(SessionTest, AttachingToAFullScreenProgramAsksItToRedraw) {
  // The program listens for redraws only once the test says so: the first attach asks for one of
  // its own, which a shell could fold into the one this test waits for.
  const std::filesystem::path go = dir.path() / "go";
  const std::string id =
      create({"-c", "printf '\\033[?1049h\\033[1;5r'; echo ready; while [ ! -e '" + go.native() +
                        "' ]; do sleep 0.02; done; trap 'echo redrawn' WINCH; echo armed; "
                        "while :; do sleep 0.05; done"});
  RawClient first(dir.path());
  // "ready" may already be in the first attach's snapshot.
  if (attach(first, id).data.find("ready") == std::string::npos) first.output_until(id, "ready");
  write_file(go, "");
  first.output_until(id, "armed");
  const message::Snapshot snapshot = attach(client, id);
  EXPECT_TRUE(snapshot.data.ends_with(kWholeScreenRegion)) << snapshot.data;
  client.output_until(id, "redrawn");
}

TEST_F(SessionTest, EndedSessionsStayListedUntilKilled) {
  const std::string id = create({"-c", "echo bye; exit 3"});
  const std::string signalled = create({"-c", "kill -TERM $$"});
  // Attaching after the end gives the snapshot and the exit at once.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<int32_t> code;
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    // A new connection each time: one attached while the program ran gets its exit later.
    RawClient attempt(dir.path());
    const auto snapshot = attach(attempt, id);
    const Message after = attempt.next();
    if (const auto* exit = std::get_if<message::Exit>(&after)) {
      EXPECT_NE(snapshot.data.find("bye"), std::string::npos);
      code = exit->code;
      break;
    }
    attempt.next_matching(
        [](const Message& m) { return std::holds_alternative<message::Exit>(m); });
  }
  EXPECT_EQ(code, 3);
  RawClient watcher(dir.path());
  attach(watcher, signalled);
  // A program ended by a signal has no exit code.
  EXPECT_EQ(expect_variant<message::Exit>(watcher.next_matching([](const Message& m) {
              return std::holds_alternative<message::Exit>(m);
            })).code,
            std::nullopt);
  EXPECT_EQ(list(), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(message_error(client.ask(request::Write{id, "x"})), "the session has ended");
  EXPECT_EQ(message_error(client.ask(request::Hibernate{id})), "the session has ended");
  expect_variant<message::Ok>(client.ask(request::Kill{id}));
  EXPECT_EQ(list(), (std::vector<std::string>{"s2"}));
}

TEST_F(SessionTest, KillEndsTheProgramAndTellsAttachedClients) {
  const std::string id = create({"-c", "echo ready; sleep 100"});
  client.send(request::Attach{id});
  client.output_until(id, "ready");
  client.send(request::Kill{id});
  // The reply and the exit push may come in either order.
  bool answered = false, ended = false;
  while (!answered || !ended) {
    const Message m = client.next_matching([](const Message& m) { return !is_output(m); });
    if (const auto* exit = std::get_if<message::Exit>(&m)) {
      EXPECT_EQ(exit->id, id);
      ended = true;
    } else {
      expect_variant<message::Ok>(m);
      answered = true;
    }
  }
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(message_error(reply(request::Write{id, "x"})), "no session " + id);
}

TEST_F(SessionTest, UsageSumsEachRunningSessionsProcessTree) {
  // The shell forks perl (a command follows it), so the memory and time are mostly its child's.
  const std::string busy =
      create({"-c",
              "perl -e '$| = 1; my $t = (times)[0]; 1 while (times)[0] - $t < 0.4; "
              "my $x = \"a\" x (64 << 20); print \"ready\\n\"; sleep 60'; true"});
  const std::string done = create({"-c", "exit 0"});
  client.send(request::Attach{busy});
  client.output_until(busy, "ready");
  std::vector<SessionUsage> sessions;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {  // until the ended session has left the running ones
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    client.send(request::Usage{});
    sessions = expect_variant<message::Usage>(client.next_matching([](const Message& m) {
                 return std::holds_alternative<message::Usage>(m);
               })).sessions;
  } while (sessions.size() != 1);
  EXPECT_EQ(sessions[0].id, busy);
  EXPECT_GE(sessions[0].memory_kib, 64u * 1024);
  EXPECT_GE(sessions[0].cpu_millis, 300u);
}

TEST_F(SessionTest, HistoryRequestsKeepEventsAndOutsideSessions) {
  expect_variant<message::Ok>(client.ask(request::Event{"ghost", "claude", R"({"a":1})"}));
  expect_variant<message::Ok>(client.ask(request::Event{"ghost", "codex", "{}"}));
  EXPECT_EQ(expect_variant<message::Events>(client.ask(request::Take{"ghost"})).events,
            (std::vector<PendingEvent>{{"claude", R"({"a":1})"}, {"codex", "{}"}}));
  EXPECT_TRUE(expect_variant<message::Events>(client.ask(request::Take{"ghost"})).events.empty());

  request::Create outside = create_request("sh", {"-c", "sleep 60"}, "out1");
  outside.outside_app = true;
  expect_variant<message::Created>(client.ask(outside));
  outside.id = "out2";
  expect_variant<message::Created>(client.ask(outside));
  outside.id = "out3";
  expect_variant<message::Created>(client.ask(outside));
  EXPECT_EQ(expect_variant<message::Outside>(client.ask(request::Outside{})).sessions.size(), 3u);
  expect_variant<message::Ok>(client.ask(request::Adopt{"out1"}));
  expect_variant<message::Ok>(client.ask(request::Kill{"out2"}));
  EXPECT_EQ(expect_variant<message::Outside>(client.ask(request::Outside{})).sessions,
            (std::vector<OutsideSession>{{"out3", "/tmp", "sh"}}));
}

TEST(SessionHistory, WithoutADatabaseHistoryRequestsFailAndOutsideIsEmpty) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / kHistoryFileName);
  DaemonProcess daemon(dir.path());
  RawClient client(dir.path());
  const std::string unavailable = "the daemon's database is unavailable";
  EXPECT_EQ(message_error(client.ask(request::Event{"s", "claude", "{}"})), unavailable);
  EXPECT_EQ(message_error(client.ask(request::Take{"s"})), unavailable);
  EXPECT_EQ(message_error(client.ask(request::Adopt{"s"})), unavailable);
  EXPECT_TRUE(expect_variant<message::Outside>(client.ask(request::Outside{})).sessions.empty());
}

}  // namespace
}  // namespace vesk::pty_daemon
