#include "desktop/remote/server_link.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/remote/fake_server_support.hpp"
#include "testing/child_processes.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;

const std::string kDisconnected =
    "SSH disconnected before Vesk Server confirmed the operation. Refresh before retrying.";
const std::string kTimedOut =
    "Vesk Server did not confirm the operation in time. Refresh before retrying.";
const std::string kBusy = "Vesk Server has too many requests in progress. Try again shortly.";

rpc::Request inspect(const std::string& path) {
  return rpc::request::Inspect{path};
}

Clock::time_point after(std::chrono::milliseconds wait) {
  return Clock::now() + wait;
}

template <class F>
std::string failure_of(F&& run) {
  try {
    run();
  } catch (const ServerConnectionError& error) {
    return error.what();
  }
  return "no failure";
}

TEST(ServerLink, HandshakeFailures) {
  struct Case {
    std::string mode;
    std::string text;
  };
  const Case cases[] = {
      {"version4", "remote protocol version 4 is incompatible with 5"},
      {"nojournal", "invalid remote frame"},
      {"zero", "remote frame exceeds its size limit"},
      {"huge", "remote frame exceeds its size limit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        failure_of([&] { spawn_connection(fake_server(c.mode), std::make_shared<StatusCell>()); }),
        c.text)
        << c.mode;
  }
  core::git::ChildCommand quits;
  quits.program = "/bin/true";
  EXPECT_EQ(failure_of([&] { spawn_connection(quits, std::make_shared<StatusCell>()); }),
            kDisconnected);
  core::git::ChildCommand missing;
  missing.program = "/nonexistent/ssh";
  EXPECT_EQ(failure_of([&] { spawn_connection(missing, std::make_shared<StatusCell>()); }),
            "No such file or directory");
}

TEST(ServerLink, CallsAnswersFailuresAndDeadlines) {
  auto status = std::make_shared<StatusCell>();
  auto link = spawn_connection(fake_server("normal"), status);
  EXPECT_EQ(link->journal.to_string(), "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b");

  auto answer = send_and_wait(*link, core::json::Uuid::v4(), inspect("/srv/app"), after(10s));
  EXPECT_EQ(core::json::to_string(answer), R"({"path":"/srv/app"})");

  try {
    send_and_wait(*link, core::json::Uuid::v4(), inspect("fail"), after(10s));
    ADD_FAILURE() << "the failure was not reported";
  } catch (const ServerConnectionError& error) {
    EXPECT_EQ(error.kind(), ConnectionErrorKind::Remote);
    EXPECT_EQ(std::string(error.what()), "no such branch");
    ASSERT_TRUE(error.failure().has_value());
    EXPECT_EQ(error.failure()->kind, rpc::RpcFailureKind::Git);
  }

  // A call whose deadline passed gives up; its late answer is dropped and the link goes on.
  EXPECT_EQ(failure_of([&] {
              send_and_wait(*link, core::json::Uuid::v4(), inspect("late:0.5"), after(100ms));
            }),
            kTimedOut);
  EXPECT_EQ(
      failure_of([&] { send_and_wait(*link, core::json::Uuid::v4(), inspect("x"), Clock::now()); }),
      kTimedOut);
  std::this_thread::sleep_for(700ms);  // the late answer arrives meanwhile
  answer = send_and_wait(*link, core::json::Uuid::v4(), inspect("after"), after(10s));
  EXPECT_EQ(core::json::to_string(answer), R"({"path":"after"})");
  EXPECT_TRUE(link->alive());
  EXPECT_EQ(status->get().status, ConnectionStatus::Offline);  // the link never set it
}

TEST(ServerLink, NinthPendingCallIsRefusedAndDroppingFailsTheRest) {
  auto link = spawn_connection(fake_server("normal"), std::make_shared<StatusCell>());
  std::atomic<int> disconnected{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      if (failure_of([&] {
            send_and_wait(*link, core::json::Uuid::v4(), inspect("never"), after(60s));
          }) == kDisconnected) {
        ++disconnected;
      }
    });
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(link->link_mutex);
    return link->link.pending.size() == 8;
  }));
  EXPECT_EQ(
      failure_of([&] { send_and_wait(*link, core::json::Uuid::v4(), inspect("x"), after(10s)); }),
      kBusy);
  drop_connection(*link);
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(disconnected, 8);
  EXPECT_EQ(
      failure_of([&] { send_and_wait(*link, core::json::Uuid::v4(), inspect("x"), after(10s)); }),
      kDisconnected);
}

TEST(ServerLink, ViolationsAfterTheHandshakeEndTheLink) {
  for (const std::string mode : {"after-zero", "after-huge", "skip", "channel0"}) {
    auto status = std::make_shared<StatusCell>();
    status->set(ConnectionStatus::Connected);
    auto link = spawn_connection(fake_server(mode), status);
    EXPECT_EQ(
        failure_of([&] { send_and_wait(*link, core::json::Uuid::v4(), inspect("x"), after(10s)); }),
        kDisconnected)
        << mode;
    EXPECT_FALSE(link->alive()) << mode;
    const auto reading = status->get();
    EXPECT_EQ(reading.status, ConnectionStatus::Offline) << mode;
    EXPECT_EQ(reading.message, kDisconnected) << mode;
  }
}

// Whether a process runs with `word` among its arguments.
bool process_with_argument(const std::string& word) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string text = vesk::testing::read_proc_file(entry.path() / "cmdline");
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

TEST(ServerLink, ADroppedLinkEndsItsChildPromptly) {
  const std::string journal = core::json::Uuid::v4().to_string();
  auto link = spawn_connection(fake_server("normal", journal), std::make_shared<StatusCell>());
  ASSERT_TRUE(process_with_argument(journal));
  drop_connection(*link);
  EXPECT_TRUE(eventually([&] { return !process_with_argument(journal); }, 3s));
}

// Closing the table at the program's exit leaves no server child behind.
TEST(ServerConnect, ClosingTheTableEndsEveryChild) {
  const std::string journal = core::json::Uuid::v4().to_string();
  auto table = std::make_unique<HostServerTable>();
  auto entry = table->entry_for({kFakeJournal, "box", std::nullopt, std::nullopt});
  entry->install = [](const HostServerConfig&) {
    return InstallOutcome{InstallKind::Installed, "/srv/vesk-server"};
  };
  entry->start_command = [journal](const HostServerConfig&, const std::string&) {
    return fake_server("normal", journal);
  };
  connect_server(*entry, false);
  ASSERT_TRUE(process_with_argument(journal));
  table.reset();
  EXPECT_FALSE(process_with_argument(journal));
}

TEST(ServerLink, SilentServerIsDroppedAfterFifteenSeconds) {
  auto status = std::make_shared<StatusCell>();
  const auto start = Clock::now();
  auto link = spawn_connection(fake_server("nopong"), status);
  ASSERT_TRUE(eventually([&] { return !link->alive(); }, 25s));
  EXPECT_GE(Clock::now() - start, 14s);
  EXPECT_EQ(status->get().status, ConnectionStatus::Offline);
  EXPECT_EQ(status->get().message, kDisconnected);
}

TEST(ServerConnect, ReusesTheLinkAndRemembersAVersionMismatch) {
  FakeHost host;
  auto first = connect_server(host.entry, false);
  EXPECT_EQ(host.entry.status->get().status, ConnectionStatus::Connected);
  EXPECT_EQ(connect_server(host.entry, false), first);
  EXPECT_EQ(*host.installs, 1);

  // The remembered copy now answers with another version: it is forgotten, and a fresh install
  // meets the same server.
  *host.mode = "version4";
  drop_connection(*first);
  const std::string mismatch = "remote protocol version 4 is incompatible with 5";
  EXPECT_EQ(failure_of([&] { connect_server(host.entry, false); }), mismatch);
  EXPECT_EQ(*host.installs, 2);
  EXPECT_EQ(host.started->size(), 3u);  // first, remembered, after the install
  EXPECT_FALSE(host.entry.remembered_path.has_value());
  EXPECT_EQ(host.entry.status->get().status, ConnectionStatus::Unsupported);
  EXPECT_EQ(host.entry.status->get().message, mismatch);

  // Remembered for a minute unless forced.
  try {
    connect_server(host.entry, false);
    ADD_FAILURE() << "connected";
  } catch (const ServerConnectionError& error) {
    EXPECT_EQ(error.kind(), ConnectionErrorKind::Remembered);
    EXPECT_EQ(std::string(error.what()), mismatch);
  }
  EXPECT_EQ(*host.installs, 2);
  *host.mode = "normal";
  connect_server_now(host.entry);
  EXPECT_EQ(*host.installs, 3);
  EXPECT_EQ(host.entry.status->get().status, ConnectionStatus::Connected);
  EXPECT_EQ(host.entry.status->get().message, std::nullopt);

  close_entry(host.entry);
  EXPECT_EQ(failure_of([&] { connect_server(host.entry, true); }),
            "The connection to Vesk Server is unavailable.");
}

TEST(ServerConnect, SilentServerTimesOutAndIsRememberedBriefly) {
  FakeHost host;
  *host.mode = "silent";
  EXPECT_EQ(failure_of([&] { connect_server(host.entry, false); }), kTimedOut);
  EXPECT_EQ(host.entry.status->get().status, ConnectionStatus::Offline);
  EXPECT_EQ(host.entry.status->get().message, kTimedOut);
  EXPECT_EQ(failure_of([&] { connect_server(host.entry, false); }), kTimedOut);
  EXPECT_EQ(*host.installs, 1);
  *host.mode = "normal";
  ASSERT_TRUE(eventually(
      [&] {
        try {
          connect_server(host.entry, false);
          return true;
        } catch (const ServerConnectionError&) {
          return false;
        }
      },
      5s));
  EXPECT_EQ(host.entry.status->get().status, ConnectionStatus::Connected);
}

TEST(ServerConnect, FailedInstallGivesItsTextAndStatus) {
  FakeHost host;
  host.entry.install = [](const HostServerConfig&) {
    return InstallOutcome{InstallKind::Unsupported, std::string(kQuietShellSentence)};
  };
  EXPECT_EQ(failure_of([&] { connect_server(host.entry, false); }), kQuietShellSentence);
  EXPECT_EQ(host.entry.status->get().status, ConnectionStatus::Unsupported);
  host.entry.install = [](const HostServerConfig&) {
    return InstallOutcome{InstallKind::Failed, "SSH disconnected while preparing Vesk Server."};
  };
  EXPECT_EQ(failure_of([&] { connect_server(host.entry, true); }),
            "SSH disconnected while preparing Vesk Server.");
  EXPECT_EQ(host.entry.status->get().status, ConnectionStatus::Offline);

  HostServerTable table;
  EXPECT_EQ(table.status("unknown").status, ConnectionStatus::Offline);
  EXPECT_EQ(core::json::to_string(table.status("unknown").message), "null");
  EXPECT_EQ(core::json::to_string(ConnectionStatus::Unsupported), R"("unsupported")");
  EXPECT_EQ(core::json::to_string(ConnectionStatus::Reconnecting), R"("reconnecting")");
  auto entry = table.entry_for({"h1", "box", std::nullopt, std::nullopt});
  EXPECT_EQ(table.entry_for({"h1", "other", std::nullopt, std::nullopt}), entry);
  table.close_host("h1");
  EXPECT_TRUE(entry->closed);
  EXPECT_EQ(table.find("h1"), nullptr);
}

}  // namespace
}  // namespace vesk::desktop::remote
