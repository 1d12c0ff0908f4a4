// Session output streams: numbering, snapshots, replay, several clients and slow clients.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "pty_daemon/client_link.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/scrollback_buffer.hpp"
#include "pty_daemon/test_daemon.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::pty_daemon {
namespace {

// Echoes every input line as "<line>" with terminal echo off; "big" first prints 3 MB.
const std::vector<std::string> kEchoLines = {
    "-c",
    "stty -echo; echo ready; while read -r l; do "
    "if [ \"$l\" = big ]; then head -c 3000000 /dev/zero | tr '\\0' x; echo; fi; "
    "echo \"<$l>\"; done"};

bool is_output(const Message& m) { return std::holds_alternative<message::Output>(m); }

class StreamTest : public ::testing::Test {
 protected:
  TempDir dir;
  DaemonProcess daemon{dir.path()};
  RawClient control{dir.path()};

  std::string start(const std::vector<std::string>& args) {
    return expect_variant<message::Created>(control.ask(create_request("sh", args))).id;
  }
  // Types a line and waits until `reader` sees its whole echo, line end included (the program
  // then waits for the next line); the seq of the output that ended it.
  uint32_t echo(RawClient& reader, const std::string& id, const std::string& text) {
    expect_variant<message::Ok>(control.ask(request::Write{id, text + "\r"}));
    std::string seen;
    for (;;) {
      const auto out = expect_variant<message::Output>(reader.next_matching(is_output));
      seen += out.data;
      if (seen.find("<" + text + ">\r\n") != std::string::npos) return out.seq;
    }
  }
};

TEST_F(StreamTest, EveryAttachedClientGetsTheOutputsNumberedWithoutGaps) {
  const std::string id = start(kEchoLines);
  RawClient a(dir.path()), b(dir.path());
  a.send(request::Attach{id});
  b.send(request::Attach{id});
  const uint32_t first_a = expect_variant<message::Snapshot>(a.next()).last_seq;
  const uint32_t first_b = expect_variant<message::Snapshot>(b.next()).last_seq;
  for (int i = 0; i < 5; ++i) {
    expect_variant<message::Ok>(control.ask(request::Write{id, "line" + std::to_string(i) + "\r"}));
  }
  // Each client sees batch n + 1 after batch n, and both see the same text after their snapshot.
  auto read_until_last = [&](RawClient& c, uint32_t seq) {
    std::string seen;
    while (seen.find("<line4>") == std::string::npos) {
      const auto out = expect_variant<message::Output>(c.next());
      EXPECT_EQ(out.seq, ++seq);
      seen += out.data;
    }
    return std::make_pair(seen, seq);
  };
  const auto [text_a, last_a] = read_until_last(a, first_a);
  const auto [text_b, last_b] = read_until_last(b, first_b);
  EXPECT_EQ(last_a, last_b);
  EXPECT_NE(text_a.find("<line0>\r\n<line1>\r\n<line2>"), std::string::npos);
  EXPECT_EQ(text_a.substr(text_a.find("<line0>")), text_b.substr(text_b.find("<line0>")));
}

TEST_F(StreamTest, ANewClientResumesWhereAGoneClientStopped) {
  const std::string id = start(kEchoLines);
  uint32_t last_seen;
  {
    RawClient gone(dir.path());
    gone.send(request::Attach{id});
    expect_variant<message::Snapshot>(gone.next());
    last_seen = echo(gone, id, "before");
  }  // this client exits
  RawClient watcher(dir.path());
  watcher.send(request::Attach{id});
  expect_variant<message::Snapshot>(watcher.next());
  const uint32_t last = echo(watcher, id, "missed");

  RawClient resumed(dir.path());
  resumed.send(request::AttachAfter{id, last_seen});
  std::string replayed;
  uint32_t seq = last_seen;
  while (seq < last) {
    const auto out = expect_variant<message::Output>(resumed.next());  // no snapshot first
    EXPECT_EQ(out.seq, ++seq);
    replayed += out.data;
  }
  EXPECT_NE(replayed.find("<missed>"), std::string::npos);
  EXPECT_EQ(replayed.find("<before>"), std::string::npos);
  expect_variant<message::Ok>(control.ask(request::Write{id, "live\r"}));
  EXPECT_EQ(expect_variant<message::Output>(resumed.next()).seq, last + 1);
}

TEST_F(StreamTest, AttachAfterReplaysOnlyWhatIsStillKept) {
  const std::string id = start(kEchoLines);
  RawClient reader(dir.path());
  reader.send(request::Attach{id});
  expect_variant<message::Snapshot>(reader.next());
  echo(reader, id, "one");
  const uint32_t last = echo(reader, id, "two");
  auto first_after = [&](uint32_t after_seq) {
    RawClient c(dir.path());
    c.send(request::AttachAfter{id, after_seq});
    return c.next();
  };
  EXPECT_TRUE(std::holds_alternative<message::Snapshot>(first_after(0)));
  EXPECT_TRUE(std::holds_alternative<message::Snapshot>(first_after(last + 5)));
  EXPECT_EQ(expect_variant<message::Output>(first_after(last - 1)).seq, last);
  {
    RawClient current(dir.path());
    current.send(request::AttachAfter{id, last});
    EXPECT_FALSE(current.line(300ms).has_value());  // nothing to replay, but attached
    expect_variant<message::Ok>(control.ask(request::Write{id, "three\r"}));
    EXPECT_EQ(expect_variant<message::Output>(current.next()).seq, last + 1);
  }
  // 3 MB of output pushes the early batches out of the replay ring and the scrollback.
  const uint32_t after_big = echo(reader, id, "big");
  const auto snapshot = expect_variant<message::Snapshot>(first_after(2));
  EXPECT_EQ(snapshot.last_seq, after_big);
  EXPECT_LE(snapshot.data.size(), 1048576u + 64);
  EXPECT_EQ(snapshot.data.find("<one>"), std::string::npos);
  EXPECT_NE(snapshot.data.find("<big>"), std::string::npos);
}

TEST_F(StreamTest, SnapshotRestoresAttributesOfDroppedOutputAndEndedSessionsSendTheExit) {
  const std::string id = start(
      {"-c", "printf '\\033[?1049h\\033[1;31m'; head -c 2000000 /dev/zero | tr '\\0' y; "
             "printf '\\033]8;;http://x\\033\\\\tail'; exit 7"});
  std::optional<RawClient> c;
  std::optional<message::Snapshot> snapshot;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    // A new connection each time: one attached while the program ran gets its exit later.
    c.emplace(dir.path());
    c->send(request::AttachAfter{id, 0});
    snapshot = expect_variant<message::Snapshot>(c->next());
    const Message next = c->next();
    if (const auto* exit = std::get_if<message::Exit>(&next)) {
      EXPECT_EQ(exit->code, 7);
      break;
    }
    c->next_matching([](const Message& m) { return std::holds_alternative<message::Exit>(m); });
  }
  EXPECT_EQ(snapshot->data.substr(0, 17), "\x1b[?1049h\x1b[0;1;31m");
  // Ended on the alternate screen: the replay ends with the whole screen as the scroll region.
  EXPECT_EQ(snapshot->data.substr(snapshot->data.size() - 26),
            "\x1b]8;;http://x\x1b\\tail" + std::string(kWholeScreenRegion));
  // An ended session replays nothing and sends its exit at once.
  c->send(request::AttachAfter{id, snapshot->last_seq});
  EXPECT_EQ(expect_variant<message::Exit>(c->next()).code, 7);
}

// A full reset in output the session no longer keeps, before a full-screen program: a later
// viewer is drawn the rows after the reset under the program's screen, never the ones before it.
TEST_F(StreamTest, AFullResetInDroppedOutputLetsGoOfTheRowsBeforeIt) {
  const std::string id = start(
      {"-c", "echo old-$((1+1)); printf '\\033c'; echo fresh-$((1+2)); printf '\\033[?1049h'; "
             "head -c 2000000 /dev/zero | tr '\\0' y; echo done-$((2+2)); read x"});
  RawClient watcher(dir.path());
  watcher.send(request::Attach{id});
  watcher.output_until(id, "done-4");
  RawClient viewer(dir.path());
  viewer.send(request::Attach{id});
  const std::string data = expect_variant<message::Snapshot>(viewer.next()).data;
  EXPECT_EQ(data.find("old-2"), std::string::npos);
  const size_t fresh = data.find("fresh-3");
  ASSERT_NE(fresh, std::string::npos) << data.substr(0, 200);
  EXPECT_LT(fresh, data.find("\x1b[?1049h"));
  EXPECT_NE(data.find("done-4"), std::string::npos);
}

TEST_F(StreamTest, OutputIsWholeUtf8AndTheCursorQueryIsAnsweredOnce) {
  const std::string id = start(
      {"-c", "stty raw -echo; printf 'a\\342'; sleep 0.2; printf '\\202\\254b\\033[6n'; "
             "head -c 6 | od -An -tx1; printf '\\033[6nsecond:'; "
             "timeout --foreground 0.5 head -c 1 | od -An -tx1; printf ':end\\342'"});
  RawClient c(dir.path());
  c.send(request::Attach{id});
  std::string seen = expect_variant<message::Snapshot>(c.next()).data;
  for (;;) {
    const Message m = c.next();
    if (std::holds_alternative<message::Exit>(m)) break;
    seen += expect_variant<message::Output>(m).data;
  }
  EXPECT_NE(seen.find("a\xE2\x82\xAC" "b"), std::string::npos);
  EXPECT_NE(seen.find("1b 5b 31 3b 31 52"), std::string::npos);  // ESC [ 1 ; 1 R
  EXPECT_NE(seen.find("\x1b[6n"), std::string::npos);  // the query itself is passed on
  EXPECT_EQ(seen.find("\xEF\xBF\xBD"), std::string::npos);  // never a broken character
  // The second query has no answer.
  EXPECT_NE(seen.find("second::end"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 3), "end");  // a cut character at the end is dropped
}

// The queues, the replay ring and the scrollback bound the daemon's memory; the address
// sanitizer's own bookkeeping adds to it.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssBoundKib = 1024 * 1024;
#else
constexpr long kRssBoundKib = 256 * 1024;
#endif

long daemon_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(StreamTest, AClientThatDoesNotKeepUpIsCutOffWhileTheFloodStaysBounded) {
  // The flood runs beside a loop that keeps the lines it is given.
  const std::filesystem::path kept = dir.path() / "kept";
  const std::string id = start({"-c", "yes 'the quick brown fox jumps over the lazy dog' & "
                                      "while read -r l; do echo \"$l\" >> '" +
                                          kept.string() + "'; done"});
  RawClient slow(dir.path());
  slow.send(request::Attach{id});
  const uint32_t attached_at = expect_variant<message::Snapshot>(slow.next()).last_seq;
  uint32_t seq = attached_at;
  size_t outputs = 0;
  bool fell_behind = false;
  // Every message of the slow client follows the one before, up to the fell-behind error.
  auto take = [&] {
    const Message m = slow.next(10s);
    if (const auto* out = std::get_if<message::Output>(&m)) {
      EXPECT_EQ(out->seq, seq + 1);
      seq = out->seq;
      ++outputs;
      return;
    }
    EXPECT_EQ(message_error(m), "terminal daemon client fell behind");
    fell_behind = true;
  };
  // It takes one message now and then while the session writes far more batches than its queue
  // and its socket hold, however slowly the flood runs: its writer always makes some progress.
  auto current_seq = [&] {
    RawClient probe(dir.path());
    probe.send(request::Attach{id});
    return expect_variant<message::Snapshot>(probe.next()).last_seq;
  };
  long peak = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (current_seq() < attached_at + 4 * kClientQueueLimit) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the flood stalled";
    peak = std::max(peak, daemon_rss_kib(daemon.pid()));
    if (!fell_behind) take();
    std::this_thread::sleep_for(50ms);
  }
  peak = std::max(peak, daemon_rss_kib(daemon.pid()));
  // Other requests are served all along.
  expect_variant<message::Sessions>(control.ask(request::List{}));
  EXPECT_LT(peak, kRssBoundKib) << "daemon resident memory in KiB";
  // Cut off, the client still has its requests carried out (their answers dropped) while its
  // writer delivers what was queued.
  slow.send(request::Write{id, "one\r"});
  slow.send(request::Write{id, "two\r"});
  const auto written = std::chrono::steady_clock::now() + 30s;
  while (!(std::filesystem::exists(kept) && vesk::testing::read_file(kept) == "one\ntwo\n") &&
         std::chrono::steady_clock::now() < written) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(vesk::testing::read_file(kept), "one\ntwo\n");

  while (!fell_behind && !::testing::Test::HasFailure()) take();
  EXPECT_GE(outputs, kClientQueueLimit);
  EXPECT_TRUE(slow.closed());
  expect_variant<message::Ok>(control.ask(request::Kill{id}));
}

// True once the peer has shut the connection down; data it sent before stays unread.
bool peer_hung_up(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0) return true;
  }
  return false;
}

TEST_F(StreamTest, AClientThatTakesNothingIsCutOffAndTheOthersGoOn) {
  const std::string id = start({"-c", "exec yes 'the quick brown fox jumps over the lazy dog'"});
  RawClient stalled(dir.path());
  stalled.send(request::Attach{id});
  expect_variant<message::Snapshot>(stalled.next());
  // From here it reads nothing: its writer is blocked on a full socket, and is given up after
  // five seconds without progress (the test allows far more on a busy machine).
  EXPECT_TRUE(peer_hung_up(stalled.fd(), 60s));
  RawClient other(dir.path());
  other.send(request::Attach{id});
  expect_variant<message::Snapshot>(other.next());
  expect_variant<message::Output>(other.next_matching(is_output));
  expect_variant<message::Ok>(control.ask(request::Kill{id}));
}

}  // namespace
}  // namespace vesk::pty_daemon
