#include "desktop/remote/preview_tunnel.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/git/child_process.hpp"
#include "core/json/uuid.hpp"
#include "desktop/remote/fake_server_support.hpp"
#include "desktop/remote/preview_test_support.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHost = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

RemotePreviewState state_of(PreviewRegistry& registry, const std::string& id) {
  return get_preview(registry, id).state;
}

int connect_local(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Everything the peer sends until it ends; `reset` tells a reset from an orderly end.
std::string read_to_end(int fd, bool* reset = nullptr) {
  std::string got;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (reset != nullptr) *reset = n < 0;
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(PreviewRegistry, StartRulesAndLimit) {
  PreviewRegistry registry;
  auto host = std::make_shared<ScriptedHost>();
  EXPECT_EQ(error_of([&] { open_preview_listener(registry, kHost, host, 0); }),
            "Choose a port from 1 to 65535");

  const RemotePreview first = open_preview_listener(registry, kHost, host, 65535);
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.host_id, kHost);
  EXPECT_EQ(first.remote_port, 65535);
  EXPECT_NE(first.local_port, 0);
  EXPECT_EQ(first.url, "http://127.0.0.1:" + std::to_string(first.local_port) + "/");
  const RemotePreview again = open_preview_listener(registry, kHost, host, 65535);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.local_port, first.local_port);
  const std::string json = core::json::to_string(core::json::to_value(first));
  EXPECT_NE(json.find("\"remotePort\":65535"), std::string::npos) << json;
  EXPECT_NE(json.find("\"detail\":null"), std::string::npos) << json;

  for (uint16_t port = 1; port < kMaxPreviews; ++port) {
    open_preview_listener(registry, port % 2 ? kHost : "other-host", host, port);
  }
  EXPECT_EQ(error_of([&] { open_preview_listener(registry, kHost, host, 4000); }),
            "Close a preview before opening another");
  const auto all = list_previews(registry);
  ASSERT_EQ(all.size(), kMaxPreviews);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));

  stop_host_previews(registry, "other-host");
  EXPECT_EQ(list_previews(registry).size(), 7u);
  stop_preview(registry, first.id);
  stop_preview(registry, first.id);  // gone already: no error
  // Its thread closes the listener: the local port refuses.
  EXPECT_TRUE(eventually([&] { return !accepts(first.local_port); }));
  EXPECT_EQ(error_of([&] { get_preview(registry, first.id); }), "That preview is closed");
  // The stopped preview's port is free again.
  EXPECT_NO_THROW(open_preview_listener(registry, kHost, host, 4000));
}

TEST(PreviewRegistry, DisconnectionsShowTheReasonAndConnectAgain) {
  PreviewRegistry registry;
  auto host = std::make_shared<ScriptedHost>();
  const std::string id = open_preview_listener(registry, kHost, host, 8080).id;
  ASSERT_TRUE(eventually([&] { return state_of(registry, id) == RemotePreviewState::Ready; }));

  host->alive = false;
  ASSERT_TRUE(
      eventually([&] { return state_of(registry, id) == RemotePreviewState::Disconnected; }));
  EXPECT_EQ(get_preview(registry, id).detail,
            std::optional<std::string>("The connection to the host was lost."));
  host->alive = true;
  const auto lost = Clock::now();
  ASSERT_TRUE(eventually([&] { return state_of(registry, id) == RemotePreviewState::Ready; }));
  EXPECT_LT(Clock::now() - lost, 3s);

  {
    std::lock_guard guard(host->mutex);
    host->failure = "The host could not be reached.";
  }
  host->alive = false;
  ASSERT_TRUE(eventually([&] {
    return get_preview(registry, id).detail ==
           std::optional<std::string>("The host could not be reached.");
  }));
  // Starting the same host and port again asks for a new attempt at once.
  const RemotePreview restarted = open_preview_listener(registry, kHost, host, 8080);
  EXPECT_EQ(restarted.id, id);
  EXPECT_EQ(restarted.state, RemotePreviewState::Connecting);
  EXPECT_EQ(restarted.detail, std::nullopt);
}

TEST(PreviewRegistry, ThirteenthLocalConnectionIsClosedAtOnce) {
  PreviewRegistry registry;
  auto host = std::make_shared<ScriptedHost>();
  const RemotePreview preview = open_preview_listener(registry, kHost, host, 8080);
  ASSERT_TRUE(
      eventually([&] { return state_of(registry, preview.id) == RemotePreviewState::Ready; }));
  std::vector<int> open;
  for (size_t i = 0; i < kMaxPreviewConnections; ++i) {
    open.push_back(connect_local(preview.local_port));
    ASSERT_TRUE(eventually([&] { return host->tunnel_count() == i + 1; }));
  }
  const int thirteenth = connect_local(preview.local_port);
  EXPECT_EQ(read_to_end(thirteenth), "");
  EXPECT_EQ(host->tunnel_count(), kMaxPreviewConnections);
  ::close(thirteenth);
  for (int fd : open) ::close(fd);
}

// The host sends more than the queue to the local writer holds, then closes: a reader that takes
// its time still gets every byte, then the finish marker.
TEST(PreviewTunnelStream, HostCloseWaitsForRoomBehindAFullQueue) {
  FakeHost host;
  const uint16_t pieces = 90;  // 64 fit the writer's queue, the rest wait among the link's events
  TunnelEnds ends = open_tunnel_stream(host.entry, pieces);
  auto link = host.link();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(link->link_mutex);
    return link->link.last_received >= pieces + 1;
  }));
  std::vector<uint8_t> bytes;
  bool finished = false;
  while (auto item = ends.downstream->pop()) {  // the pump closes the queue at its end
    if (auto* data = std::get_if<std::vector<uint8_t>>(&*item)) {
      bytes.insert(bytes.end(), data->begin(), data->end());
      std::this_thread::sleep_for(5ms);  // a slow reader: the pump refills the queue meanwhile
      continue;
    }
    finished = std::holds_alternative<HostClosed>(*item);
    break;
  }
  ASSERT_EQ(bytes.size(), pieces);
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i % 256);
  EXPECT_TRUE(finished);
  ends.upstream->close();
  close_entry_and_wait(host.entry);
}

// A host whose entry is replaced (its server directory changed): the preview connects through the
// new entry.
TEST(PreviewRegistry, BusyEntryIsNoLostLinkAndAReplacedEntryIsFollowed) {
  auto first = std::make_shared<FakeHost>();
  auto second = std::make_shared<FakeHost>();
  std::mutex mutex;
  std::shared_ptr<HostServerEntry> current(first, &first->entry);
  PreviewRegistry registry;
  const std::string id = open_preview_listener(registry, kHost, host_preview_transport([&] {
                                                 std::lock_guard guard(mutex);
                                                 return current;
                                               }),
                                               8080)
                             .id;
  ASSERT_TRUE(eventually([&] { return state_of(registry, id) == RemotePreviewState::Ready; }));
  {
    std::lock_guard guard(mutex);
    current = std::shared_ptr<HostServerEntry>(second, &second->entry);
  }
  // A call that holds the entry's lock meanwhile is no lost link.
  {
    std::lock_guard busy(first->entry.mutex);
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(get_preview(registry, id).state, RemotePreviewState::Ready);
  close_entry(first->entry);
  ASSERT_TRUE(
      eventually([&] { return state_of(registry, id) == RemotePreviewState::Disconnected; }));
  ASSERT_TRUE(eventually([&] { return state_of(registry, id) == RemotePreviewState::Ready; }));
  EXPECT_NE(second->link(), nullptr);
  stop_preview(registry, id);
  close_entry_and_wait(second->entry);
}

// The reason a connect failed is shown whole, a NUL it quotes included.
TEST(PreviewRegistry, TheConnectFailureIsShownWhole) {
  const std::string why = std::string("SSH connection check failed: a") + '\0' + "b";
  auto entry =
      std::make_shared<HostServerEntry>(HostServerConfig{kHost, "box", std::nullopt, std::nullopt});
  entry->install = [why](const HostServerConfig&) {
    return InstallOutcome{InstallKind::Failed, why};
  };
  PreviewRegistry registry;
  const std::string id =
      open_preview_listener(registry, kHost, host_preview_transport(entry), 8080).id;
  EXPECT_TRUE(eventually(
      [&] { return get_preview(registry, id).detail == std::optional<std::string>(why); }));
  stop_preview(registry, id);
  close_entry(*entry);
}

// The host is the loopback sshd; the desktop's ssh is its wrapper, the server the real one.
class PreviewOverSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    testing::LoopbackSshdOptions options;
    options.login_environment = {{"HOME", home_.native()},
                                 {"PATH", "/usr/bin:/bin"},
                                 {"XDG_RUNTIME_DIR", runtime_.native()}};
    std::string why;
    sshd_ = testing::LoopbackSshd::start(&why, options);
    if (!sshd_) GTEST_SKIP() << why;
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", testing::path_with_first(sshd_->wrapper_dir()).c_str(), 1);
    entry_ = std::make_shared<HostServerEntry>(
        HostServerConfig{host_id_, "box", std::nullopt, fs::path(VESK_RESOURCE_FOLDER)});
  }
  void TearDown() override {
    if (entry_) close_entry_and_wait(*entry_);
    if (web_.pid > 0) {
      ::kill(web_.pid, SIGTERM);
      ::waitpid(web_.pid, nullptr, 0);
      ::close(web_.input);
      ::close(web_.output);
    }
    if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
  }

  // `python3 -m http.server` on a free port of 127.0.0.1, serving `folder`.
  uint16_t start_web_server(const fs::path& folder) {
    core::git::ChildCommand child;
    child.program = "python3";
    child.args = {"-u",     "-m",        "http.server", "0",
                  "--bind", "127.0.0.1", "--directory", folder.native()};
    web_ = core::git::start_piped_child(child);
    std::string line;
    char c = 0;
    while (::read(web_.output, &c, 1) == 1 && c != '\n') line += c;
    const auto at = line.find(" port ");
    EXPECT_NE(at, std::string::npos) << line;
    return static_cast<uint16_t>(std::stoi(line.substr(at + 6)));
  }

  // 3 MiB of random bytes as blob.bin in the site folder, which other users may read.
  std::string serve_blob(unsigned seed) {
    fs::create_directories(site_);
    std::string blob(3 << 20, '\0');
    std::mt19937 random(seed);
    for (char& byte : blob) byte = static_cast<char>(random());
    testing::write_file(site_ / "blob.bin", blob);
    ::chmod(dir_.path().c_str(), 0755);
    return blob;
  }

  RemotePreview ready_preview(uint16_t remote_port) {
    const RemotePreview preview =
        open_preview_listener(registry_, host_id_, host_preview_transport(entry_), remote_port);
    EXPECT_TRUE(eventually(
        [&] { return state_of(registry_, preview.id) == RemotePreviewState::Ready; }, 120s))
        << get_preview(registry_, preview.id).detail.value_or("");
    return preview;
  }

  // A host id of this test's own.
  const std::string host_id_ = core::json::Uuid::v4().to_string();
  testing::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path runtime_ = dir_.path() / "run";
  fs::path site_ = dir_.path() / "site";
  std::unique_ptr<testing::LoopbackSshd> sshd_;
  std::string old_path_;
  std::shared_ptr<HostServerEntry> entry_;
  core::git::PipedChild web_;
  PreviewRegistry registry_;
};

TEST_F(PreviewOverSsh, HostWebServerGivesTheSameBytesAndOtherUsersAreRefused) {
  const std::string blob = serve_blob(7);
  const RemotePreview preview = ready_preview(start_web_server(site_));

  const int fd = connect_local(preview.local_port);
  const std::string request = "GET /blob.bin HTTP/1.0\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  bool reset = true;
  const std::string answer = read_to_end(fd, &reset);
  ::close(fd);
  EXPECT_FALSE(reset);  // the server's close arrives as an orderly end
  ASSERT_NE(answer.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.0 200");
  EXPECT_TRUE(answer.substr(answer.find("\r\n\r\n") + 4) == blob);

  // The same request from a process of another user is closed before anything reaches the host.
  core::git::ChildCommand other;
  other.program = "setpriv";
  other.args = {"--reuid=nobody",
                "--regid=nogroup",
                "--clear-groups",
                "/usr/bin/python3",
                "-c",
                "import socket,sys\n"
                "s=socket.create_connection(('127.0.0.1'," +
                    std::to_string(preview.local_port) +
                    "))\n"
                    "s.sendall(b'GET /blob.bin HTTP/1.0\\r\\n\\r\\n')\n"
                    "got=b''\n"
                    "try:\n"
                    "  while True:\n"
                    "    d=s.recv(65536)\n"
                    "    if not d: break\n"
                    "    got+=d\n"
                    "except ConnectionResetError: pass\n"
                    "print(len(got))\n"};
  other.cwd = "/";
  const auto outcome = core::git::run_child(other, 60s);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "0\n");
}

// `GET /NAME` through the preview: the body, empty when the answer was not a whole 200.
std::string fetch(uint16_t local_port, const std::string& name) {
  const int fd = connect_local(local_port);
  const std::string request = "GET /" + name + " HTTP/1.0\r\nHost: x\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  bool reset = true;
  const std::string answer = read_to_end(fd, &reset);
  ::close(fd);
  const auto body = answer.find("\r\n\r\n");
  if (reset || body == std::string::npos || answer.rfind("HTTP/1.0 200", 0) != 0) return "";
  return answer.substr(body + 4);
}

// A reader that starts late, from a server that closes after each answer: every answer arrives
// whole and ends in order.
TEST_F(PreviewOverSsh, LateReaderGetsEveryAnswerWholeFromAServerThatCloses) {
  const std::string blob = serve_blob(11);
  const RemotePreview preview = ready_preview(start_web_server(site_));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int fd = connect_local(preview.local_port);
    const std::string request = "GET /blob.bin HTTP/1.0\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(1s);  // the slow reader's pause, well within the writer's limit
    bool reset = true;
    const std::string answer = read_to_end(fd, &reset);
    ::close(fd);
    EXPECT_FALSE(reset);
    const auto body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(answer.size() - body - 4, blob.size());
    EXPECT_TRUE(answer.substr(body + 4) == blob);
  }
}

TEST_F(PreviewOverSsh, LostLinkShowsDisconnectedThenServesOnTheSamePort) {
  const fs::path site = dir_.path() / "site";
  fs::create_directories(site);
  testing::write_file(site / "page.html", "<p>hello</p>");
  ::chmod(dir_.path().c_str(), 0755);
  const RemotePreview preview = ready_preview(start_web_server(site));
  EXPECT_EQ(fetch(preview.local_port, "page.html"), "<p>hello</p>");

  std::shared_ptr<Connection> link;
  {
    std::lock_guard guard(entry_->mutex);
    link = entry_->connection;
  }
  ASSERT_NE(link, nullptr);
  drop_connection(*link);
  ASSERT_TRUE(eventually([&] {
    const RemotePreview now = get_preview(registry_, preview.id);
    return now.state == RemotePreviewState::Disconnected &&
           now.detail == std::optional<std::string>("The connection to the host was lost.");
  }));
  ASSERT_TRUE(eventually(
      [&] { return state_of(registry_, preview.id) == RemotePreviewState::Ready; }, 60s));
  EXPECT_EQ(get_preview(registry_, preview.id).local_port, preview.local_port);
  EXPECT_EQ(fetch(preview.local_port, "page.html"), "<p>hello</p>");
}

TEST_F(PreviewOverSsh, PortWithoutServiceStaysReadyAndEndsEachConnection) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  const uint16_t unused = ntohs(address.sin_port);  // bound, never listening
  const RemotePreview preview = ready_preview(unused);

  const int fd = connect_local(preview.local_port);
  bool reset = false;
  EXPECT_EQ(read_to_end(fd, &reset), "");
  EXPECT_TRUE(reset);
  ::close(fd);
  ::close(probe);
  EXPECT_EQ(state_of(registry_, preview.id), RemotePreviewState::Ready);
}

}  // namespace
}  // namespace vesk::desktop::remote
