#include "desktop/performance/live_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vesk::desktop::performance {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kReady =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n: ready\n\n";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
constexpr std::string_view kUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\n";

// A reader on a raw loopback socket.
class Reader {
 public:
  explicit Reader(const LiveCredentials& credentials) {
    const std::string rest = credentials.url.substr(std::string("http://127.0.0.1:").size());
    const int port = std::stoi(rest.substr(0, rest.find('/')));
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "could not connect to " << credentials.url;
    }
  }
  ~Reader() { ::close(fd_); }

  void send(std::string_view bytes) const {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `size` bytes arrived, the peer closed, or 5 seconds passed.
  std::string read(size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (received_.size() < size && !closed_ && std::chrono::steady_clock::now() < deadline) {
      pump(50);
    }
    std::string taken = received_.substr(0, std::min(size, received_.size()));
    received_.erase(0, taken.size());
    return taken;
  }
  // True once the peer closed the connection within 5 seconds (what it sent before is kept).
  bool closed_by_peer() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) pump(50);
    return closed_;
  }

 private:
  void pump(int millis) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, millis) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      return;
    }
    received_.append(buffer, static_cast<size_t>(n));
  }

  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

std::string host_of(const LiveCredentials& credentials) {
  return credentials.url.substr(7, credentials.url.size() - 7 - std::string("/v1/live").size());
}

std::string request(const LiveCredentials& credentials) {
  return "GET /v1/live HTTP/1.1\r\nHost: " + host_of(credentials) + "\r\nAuthorization: Bearer " +
         credentials.token + "\r\n\r\n";
}

LiveMetrics metrics(int64_t unix_ms) {
  LiveMetrics record;
  record.unix_ms = unix_ms;
  return record;
}

TEST(LiveServer, CredentialsAreALoopbackAddressAndAFreshToken) {
  const auto server = LiveServer::start();
  const LiveCredentials& credentials = server->credentials();
  EXPECT_TRUE(credentials.url.starts_with("http://127.0.0.1:")) << credentials.url;
  EXPECT_TRUE(credentials.url.ends_with("/v1/live"));
  ASSERT_EQ(credentials.token.size(), 64u);
  EXPECT_EQ(credentials.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The version and variant digits of both UUIDs.
  EXPECT_EQ(credentials.token[12], '4');
  EXPECT_EQ(credentials.token[32 + 12], '4');
  EXPECT_NE(std::string("89ab").find(credentials.token[16]), std::string::npos);

  const auto next = LiveServer::start();
  EXPECT_NE(next->credentials().url, credentials.url);
  EXPECT_NE(next->credentials().token, credentials.token);
}

TEST(LiveServer, AnswersOnlyTheExactRequest) {
  const auto server = LiveServer::start();
  const LiveCredentials& credentials = server->credentials();
  const std::string host = host_of(credentials);
  const std::string auth = "Authorization: Bearer " + credentials.token + "\r\n";
  const std::string host_line = "Host: " + host + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    bool streams;
  };
  const std::vector<Case> cases{
      {"exact", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "\r\n", true},
      {"header names in capitals, other headers, spaces around values",
       "GET /v1/live HTTP/1.1\r\nHOST:  " + host + "\t\r\nAccept: */*\r\nAUTHORIZATION: Bearer " +
           credentials.token + " \r\n\r\n",
       true},
      {"HTTP/1.0", "GET /v1/live HTTP/1.0\r\n" + host_line + auth + "\r\n", false},
      {"a query", "GET /v1/live?x=1 HTTP/1.1\r\n" + host_line + auth + "\r\n", false},
      {"another method", "POST /v1/live HTTP/1.1\r\n" + host_line + auth + "\r\n", false},
      {"localhost as host", "GET /v1/live HTTP/1.1\r\nHost: localhost:" + host.substr(10) + "\r\n" + auth + "\r\n",
       false},
      {"no host", "GET /v1/live HTTP/1.1\r\n" + auth + "\r\n", false},
      {"no token", "GET /v1/live HTTP/1.1\r\n" + host_line + "\r\n", false},
      {"scheme in lower case", "GET /v1/live HTTP/1.1\r\n" + host_line + "Authorization: bearer " +
                                   credentials.token + "\r\n\r\n",
       false},
      {"token one short", "GET /v1/live HTTP/1.1\r\n" + host_line + "Authorization: Bearer " +
                              credentials.token.substr(1) + "\r\n\r\n",
       false},
      {"token one long", "GET /v1/live HTTP/1.1\r\n" + host_line + "Authorization: Bearer " + credentials.token +
                             "0\r\n\r\n",
       false},
      {"two hosts", "GET /v1/live HTTP/1.1\r\n" + host_line + host_line + auth + "\r\n", false},
      {"two tokens", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + auth + "\r\n", false},
      {"an origin", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "Origin: http://" + host + "\r\n\r\n", false},
      {"a body length", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "Content-Length: 0\r\n\r\n", false},
      {"a transfer encoding", "GET /v1/live HTTP/1.1\r\n" + host_line + "transfer-encoding: chunked\r\n" + auth +
                                  "\r\n",
       false},
      {"a line without a colon", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "junk\r\n\r\n", false},
      {"a header name with a space", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "X Y: 1\r\n\r\n", false},
      {"a control character in a value", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "X: a\x01" "b\r\n\r\n",
       false},
      {"not UTF-8", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "X: \xff\r\n\r\n", false},
      {"bytes after the request", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "\r\nX", false},
      {"more than 4,096 bytes", "GET /v1/live HTTP/1.1\r\n" + host_line + auth + "X: " + std::string(4100, 'a'),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(credentials);
    reader.send(c.request);
    if (c.streams) {
      EXPECT_EQ(reader.read(kReady.size()), kReady);
    } else {
      EXPECT_EQ(reader.read(4096), kForbidden);
      EXPECT_TRUE(reader.closed_by_peer());
    }
  }
}

TEST(LiveServer, ARequestMayArriveInPiecesWithinTwoSeconds) {
  const auto server = LiveServer::start();
  const std::string whole = request(server->credentials());
  Reader reader(server->credentials());
  for (size_t at = 0; at < whole.size(); at += 7) {
    reader.send(std::string_view(whole).substr(at, 7));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(reader.read(kReady.size()), kReady);

  Reader slow(server->credentials());
  slow.send(whole.substr(0, 10));
  std::this_thread::sleep_for(2100ms);
  slow.send(whole.substr(10));
  EXPECT_EQ(slow.read(4096), kForbidden);
}

TEST(LiveServer, ReadersGetTheNewestEventOnly) {
  const auto server = LiveServer::start();
  ASSERT_TRUE(server->publish(metrics(1)));
  ASSERT_TRUE(server->publish(metrics(2)));
  Reader reader(server->credentials());
  reader.send(request(server->credentials()));
  EXPECT_EQ(reader.read(kReady.size()), kReady);
  const std::string second =
      "event: metrics\ndata: "
      R"({"schema_version":1,"unix_ms":2,"ui":{"max_heartbeat_delay_ms":null,"max_frame_gap_ms":null,)"
      R"("max_input_to_frame_ms":null,"team_node_expanded":false,"team_panned":false,"bot_stream_seen":false}})"
      "\n\n";
  EXPECT_EQ(reader.read(second.size()), second);

  LiveMetrics full = metrics(3);
  full.ui.max_frame_gap_ms = 40;
  full.ui.team_panned = true;
  full.daemon_sessions = DaemonSessionsSample{2, 1000, 50};
  full.process = LiveProcessSample{10, 20, std::nullopt, 4};
  full.system = LiveSystemSample{0.5, std::nullopt};
  ASSERT_TRUE(server->publish(full));
  const std::string third =
      "event: metrics\ndata: "
      R"({"schema_version":1,"unix_ms":3,"ui":{"max_heartbeat_delay_ms":null,"max_frame_gap_ms":40,)"
      R"("max_input_to_frame_ms":null,"team_node_expanded":false,"team_panned":true,"bot_stream_seen":false},)"
      R"("daemon_sessions":{"running_sessions":2,"rss_kib":1000,"live_process_cpu_time_ms":50},)"
      R"("process":{"cpu_time_ms":10,"rss_kib":20,"open_fds":4},"system":{"load_1m":0.5}})"
      "\n\n";
  EXPECT_EQ(reader.read(third.size()), third);
}

TEST(LiveServer, TwoReadersStreamAThirdIsTurnedAwayAFourthClosed) {
  const auto server = LiveServer::start();
  const std::string valid = request(server->credentials());
  Reader first(server->credentials()), second(server->credentials());
  first.send(valid);
  second.send(valid);
  EXPECT_EQ(first.read(kReady.size()), kReady);
  EXPECT_EQ(second.read(kReady.size()), kReady);

  Reader third(server->credentials());
  std::this_thread::sleep_for(300ms);  // accepted into the overflow slot before the fourth comes
  Reader fourth(server->credentials());
  EXPECT_TRUE(fourth.closed_by_peer());
  third.send(valid);
  EXPECT_EQ(third.read(4096), kUnavailable);

  // A reader that writes after its request is dropped, which frees a place.
  first.send("x");
  EXPECT_TRUE(first.closed_by_peer());
  Reader fifth(server->credentials());
  fifth.send(valid);
  EXPECT_EQ(fifth.read(kReady.size()), kReady);
}

TEST(LiveServer, StoppingClosesEveryReader) {
  auto server = LiveServer::start();
  Reader reader(server->credentials());
  reader.send(request(server->credentials()));
  EXPECT_EQ(reader.read(kReady.size()), kReady);
  server->stop();
  EXPECT_TRUE(reader.closed_by_peer());
  EXPECT_EQ(reader.read(1), "") << "no closing event";
}

// With no descriptor free, a reader waiting to be accepted keeps the listener readable; the
// server then rests between tries instead of spinning on it. Run in a child of its own, whose
// descriptors the test may use up: exits 0 when the server used little CPU meanwhile.
[[noreturn]] void wait_with_no_descriptor_free() {
  auto server = LiveServer::start();
  const std::string url = server->credentials().url;
  const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 256;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
  timespec before{};
  timespec after{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  std::this_thread::sleep_for(600ms);
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  const double used = static_cast<double>(after.tv_sec - before.tv_sec) +
                      static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
  for (int fd : fillers) ::close(fd);
  server->stop();
  _exit(used < 0.2 ? 0 : 1);
}

TEST(LiveServer, AReaderThatCannotBeAcceptedCostsNoCpu) {
  EXPECT_EXIT(wait_with_no_descriptor_free(), ::testing::ExitedWithCode(0), "");
}

TEST(LiveServer, EventsAreFramedWithinTheirLimit) {
  EXPECT_EQ(frame_live_event("{}"), "event: metrics\ndata: {}\n\n");
  EXPECT_EQ(frame_live_event("{\"a\":\"\n\"}"), std::nullopt);
  EXPECT_EQ(frame_live_event("\r"), std::nullopt);
  const size_t room = kMaxLiveEventBytes - std::string("event: metrics\ndata: \n\n").size();
  EXPECT_TRUE(frame_live_event(std::string(room, 'a')).has_value());
  EXPECT_EQ(frame_live_event(std::string(room + 1, 'a')), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::performance
