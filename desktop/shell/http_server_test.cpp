// The loopback server's HTTP side: the page without a token, the refusals of foreign hosts and
// origins, accepting again after running out of descriptors, and memory under a burst of calls.
#include "desktop/shell/http_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "desktop/shell/testing/served.hpp"
#include "testing/bridge_client.hpp"

namespace vesk::desktop::shell {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using testing::Served;

TEST_F(Served, ServesThePageWithoutTokenOrCookieAndRefusesForeignHostOrOrigin) {
  const std::string bearer = "Bearer " + token;
  for (const std::string& target : std::vector<std::string>{"/", "/?window=main", "//evil.example/?token=" + token, "/?token=" + token}) {
    auto page = get(target, {{http::field::host, host()}});
    EXPECT_EQ(page.result_int(), 200u) << target;
    EXPECT_EQ(page[http::field::content_type], "text/html") << target;
    EXPECT_EQ(page["Content-Security-Policy"], content_security_policy(server.port())) << target;
    EXPECT_NE(page.body().find("<title>Vesk</title>"), std::string::npos) << target;
    EXPECT_EQ(page.count(http::field::set_cookie), 0u) << target;
    EXPECT_EQ(page.count(http::field::location), 0u) << target;
  }
  EXPECT_EQ(get("/", {{http::field::host, "example.com"}, {http::field::authorization, bearer}}).result_int(), 421u);
  EXPECT_EQ(get("/", {{http::field::host, host()}, {http::field::authorization, bearer}, {http::field::origin, "http://example.com"}}).result_int(), 403u);
  // Anything but reading the page needs the token.
  EXPECT_EQ(get("/", {{http::field::host, host()}}, http::verb::post).result_int(), 401u);
  EXPECT_EQ(get("/", {{http::field::host, host()}, {http::field::authorization, "Bearer " + std::string(64, '0')}}, http::verb::post).result_int(), 401u);
  EXPECT_EQ(get("/", {{http::field::host, host()}, {http::field::authorization, bearer}}, http::verb::post).result_int(), 405u);
}

// Resident memory of this process in bytes: now, or its peak since reset_peak_resident().
size_t resident_bytes(const char* field = "VmRSS:") {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field))) * 1024;
  }
  return 0;
}
bool reset_peak_resident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST_F(Served, KeepsAcceptingAfterRunningOutOfDescriptors) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  asio::io_context io;
  std::vector<tcp::socket> clients;
  for (int i = 0; i < 40; ++i) clients.emplace_back(io).open(tcp::v4());
  size_t open_now = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds)) ++open_now;
    closedir(fds);
  }
  // Room for a few accepted connections only; the rest wait in the listen queue.
  rlimit low = saved;
  low.rlim_cur = open_now + 6;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const tcp::endpoint server_end(asio::ip::make_address("127.0.0.1"), server.port());
  for (auto& client : clients) client.connect(server_end);
  for (int i = 0; i < 500; ++i) {
    int probe = dup(0);
    if (probe < 0) break;  // the table is full: the server's next accept fails
    close(probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clients.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  auto page = get("/", {{http::field::host, host()}, {http::field::authorization, "Bearer " + token}});
  EXPECT_EQ(page.result_int(), 200u);
}

// A page that sends a burst of calls faster than it reads their answers.
TEST_F(Served, BurstOfCallsKeepsMemoryBounded) {
  constexpr size_t MiB = 1024 * 1024;
  vesk::testing::BridgeClient page(server.port(), token);
  const auto call = [](uint64_t id) { return R"({"id":)" + std::to_string(id) + R"(,"cmd":"snapshot","args":{}})"; };
  page.pipeline(100, 0, call);
  const size_t before = resident_bytes();
  ASSERT_TRUE(reset_peak_resident());

  uint64_t answered = 0;
  page.pipeline(40'000, 0, call, [&](std::string_view frame) {
    answered += json::parse(frame).get("ok")->as_bool();
  });
  EXPECT_EQ(answered, 40'000u);
  const size_t peak = resident_bytes("VmHWM:");
  EXPECT_LE(peak, before + 64 * MiB) << "before " << before / MiB << " MiB, peak " << peak / MiB << " MiB";
  size_t after = resident_bytes();
  for (int i = 0; i < 100 && after > before + 16 * MiB; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = resident_bytes();
  }
  EXPECT_LE(after, before + 16 * MiB) << "before " << before / MiB << " MiB, after " << after / MiB << " MiB";
}

}  // namespace
}  // namespace vesk::desktop::shell
