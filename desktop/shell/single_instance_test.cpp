#include "desktop/shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <vector>

#include "desktop/shell/error.hpp"
#include "testing/eventually.hpp"

namespace vesk::desktop::shell {
namespace {

class TempFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-instance-test-XXXXXX";
    root = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(TempFolders, ASecondStartHandsOverToTheFirstAndGetsItsPage) {
  auto first = SingleInstance::acquire(root / "data", root / "home");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SingleInstance::acquire(root / "data", root / "home"), nullptr);
  std::promise<Handover> received;
  first->serve("http://127.0.0.1:1/#token=t", [&](const Handover& h) { received.set_value(h); });

  EXPECT_EQ(hand_over(root / "data", root / "home", Handover{{"--flag", "x"}, "/somewhere"}),
            "http://127.0.0.1:1/#token=t");
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Handover got = future.get();
  EXPECT_EQ(got.args, (std::vector<std::string>{"--flag", "x"}));
  EXPECT_EQ(got.cwd, "/somewhere");

  // Everything the instance made is the user's alone.
  for (const auto& [path, mode] : {std::pair{root / "run" / "vesk", 0700u}, {root / "data", 0700u},
                                   {root / "home", 0700u}, {root / "data" / "instance.lock", 0600u},
                                   {root / "home" / "home.lock", 0600u}}) {
    EXPECT_EQ(mode_of(path), mode) << path;
  }
  first.reset();
  EXPECT_NE(SingleInstance::acquire(root / "data", root / "home"), nullptr);
}

// One program per home and one per data folder: a start that shares either with a running one
// hands over to it; starts that share neither run side by side.
TEST_F(TempFolders, AHomeOrADataFolderInUseSendsTheStartToItsHolder) {
  auto first = SingleInstance::acquire(root / "data", root / "home");
  ASSERT_NE(first, nullptr);
  first->serve("first page", nullptr);
  struct Case {
    const char* data;
    const char* home;
  };
  for (const Case& c : {Case{"data", "other-home"}, Case{"other-data", "home"}}) {
    SCOPED_TRACE(std::string(c.data) + " " + c.home);
    EXPECT_EQ(SingleInstance::acquire(root / c.data, root / c.home), nullptr);
    EXPECT_EQ(hand_over(root / c.data, root / c.home, Handover{}), "first page");
  }
  // The refused start held nothing: another home with another data folder runs.
  auto other = SingleInstance::acquire(root / "other-data", root / "other-home");
  ASSERT_NE(other, nullptr);
  other->serve("other page", nullptr);
  EXPECT_EQ(hand_over(root / "other-data", root / "home", Handover{}), "other page");
}

// A second start that comes while the first is still setting up waits for its page.
TEST_F(TempFolders, ASecondStartWaitsUntilTheFirstServes) {
  auto first = SingleInstance::acquire(root / "data", root / "home");
  ASSERT_NE(first, nullptr);
  auto second = std::async(std::launch::async, [&] { return hand_over(root / "data", root / "home", Handover{}); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  first->serve("page", nullptr);
  EXPECT_EQ(second.get(), "page");
}

// Connections of this user that send half a line do not hold off a second start: it gets its page
// at once, and a half line finished later, within its wait, is answered as well.
TEST_F(TempFolders, HalfLinesDoNotHoldOffASecondStart) {
  auto first = SingleInstance::acquire(root / "data", root / "home");
  ASSERT_NE(first, nullptr);
  std::atomic<int> handed{0};
  first->serve("page", [&](const Handover&) { ++handed; });
  const std::string path = instance_socket_path(root / "data").string();
  std::vector<int> halves;
  for (int i = 0; i < 6; ++i) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, R"({"args":[],)", 11, MSG_NOSIGNAL), 11);
    halves.push_back(fd);
  }
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(hand_over(root / "data", root / "home", Handover{}), "page");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  const std::string rest = R"("cwd":"/"})" "\n";
  ASSERT_EQ(send(halves[0], rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  timeval timeout{5, 0};
  setsockopt(halves[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char reply[64] = {};
  EXPECT_GT(recv(halves[0], reply, sizeof reply - 1, 0), 0);
  EXPECT_EQ(std::string(reply), R"({"page":"page"})" "\n");
  EXPECT_TRUE(vesk::testing::eventually([&] { return handed == 2; }));
  for (int fd : halves) close(fd);
}

TEST_F(TempFolders, ExistingFoldersKeepTheirModes) {
  for (const char* name : {"data", "home"}) {
    std::filesystem::create_directories(root / name);
    chmod((root / name).c_str(), 0755);
  }
  auto first = SingleInstance::acquire(root / "data", root / "home");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mode_of(root / "data"), 0755u);
  EXPECT_EQ(mode_of(root / "home"), 0755u);
}

// A socket folder open to others gives no socket, but both locks stay: a second start on the home
// or the data folder stops at once with an error that names the folder and what to do.
TEST_F(TempFolders, ASocketFolderOpenToOthersKeepsTheLocksAndStopsSecondStarts) {
  const std::filesystem::path folder = root / "run" / "vesk";
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0755);
  auto first = SingleInstance::acquire(root / "data", root / "home");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->socket_failure().find(folder.string()), std::string::npos) << first->socket_failure();
  EXPECT_NE(first->socket_failure().find("XDG_RUNTIME_DIR"), std::string::npos) << first->socket_failure();
  first->serve("page", nullptr);
  for (const char* data : {"data", "other-data"}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(SingleInstance::acquire(root / data, root / "home"), nullptr);
    const auto start = std::chrono::steady_clock::now();
    try {
      hand_over(root / data, root / "home", Handover{});
      ADD_FAILURE() << "handed over without a socket";
    } catch (const ShellError& error) {
      const std::string message = error.what();
      EXPECT_EQ(error.kind(), ShellErrorKind::AlreadyRunning);
      EXPECT_NE(message.find((root / "home").string()), std::string::npos) << message;
      EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
      EXPECT_NE(message.find("XDG_RUNTIME_DIR"), std::string::npos) << message;
      EXPECT_EQ(message.find(".;"), std::string::npos) << message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // Once the folder is private, the next start has its socket.
  first.reset();
  chmod(folder.c_str(), 0700);
  auto next = SingleInstance::acquire(root / "data", root / "home");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->socket_failure(), "");
}

}  // namespace
}  // namespace vesk::desktop::shell
