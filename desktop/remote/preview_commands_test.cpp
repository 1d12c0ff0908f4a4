#include "desktop/remote/preview_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/browser/testing/service_fixture.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/remote/host_registry_commands.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/preview_test_support.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;
using vesk::testing::eventually;

class PreviewCommands : public browser::testing::BrowserServiceTest {
 protected:
  PreviewCommands()
      : database_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        harness_(table()) {
    state_ = harness_.manage(std::make_shared<RemoteState>(home_.path(), database_));
    harness_.manage(std::make_shared<workspace::WorkspaceService>(
        database_, [this] { return home_ / "worktrees"; }));
    host_id_ = state_->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt).id;
  }

  static ipc::CommandTable table() {
    ipc::CommandTable table;
    register_preview_commands(table);
    register_registry_commands(table);
    return table;
  }

  json::Value ok(std::string_view command, const std::string& args = "{}") {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_TRUE(reply.ok) << command << " " << json::to_string(reply.value);
    return reply.value;
  }
  std::string refused(std::string_view command, const std::string& args) {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_FALSE(reply.ok) << command;
    return reply.value.is_string() ? reply.value.as_string() : json::to_string(reply.value);
  }
  // A preview of `host` whose transport the test scripts, once it is ready.
  RemotePreview ready_preview(const std::string& host, uint16_t port) {
    const RemotePreview preview =
        open_preview_listener(state_->previews, host, std::make_shared<ScriptedHost>(), port);
    eventually(
        [&] {
          return get_preview(state_->previews, preview.id).state == RemotePreviewState::Ready;
        },
        20s);
    return get_preview(state_->previews, preview.id);
  }
  // The program's browser, over the scripted host that confirms every page.
  std::shared_ptr<browser::BrowserService> with_browser() {
    install_fake("echo");
    auto browser = service();
    harness_.manage(browser);
    return browser;
  }
  std::string ids(const std::string& id, const std::string& host) {
    return R"({"id":")" + id + R"(","hostId":")" + host + "\"}";
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> database_;
  ipc::testing::CommandHarness harness_;
  std::shared_ptr<RemoteState> state_;
  std::string host_id_;
};

TEST_F(PreviewCommands, FailuresAreThePreviewSentences) {
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  EXPECT_EQ(refused("remote_preview_start", R"({"hostId":")" + unknown + R"(","remotePort":80})"),
            "No remote host has that ID");
  EXPECT_EQ(refused("remote_preview_start", R"({"hostId":")" + host_id_ + R"(","remotePort":0})"),
            "Choose a port from 1 to 65535");
  EXPECT_EQ(ok("remote_previews"), json::Value(json::Array{}));
  EXPECT_EQ(ok("remote_preview_stop", R"({"id":"gone"})"), json::Value(nullptr));

  EXPECT_EQ(refused("remote_host_preview_open_external", ids("gone", host_id_)),
            "That preview is closed");
  EXPECT_EQ(refused("remote_host_preview_open_external", ids("gone", unknown)),
            "No remote host has that ID");
  const RemotePreview other = ready_preview("another-host", 3000);
  EXPECT_EQ(refused("remote_host_preview_open_external", ids(other.id, host_id_)),
            "This preview is not connected to the selected host");

  EXPECT_EQ(refused("remote_host_preview_open", ids(other.id, host_id_)),
            "The browser is not ready yet.");
  EXPECT_EQ(refused("remote_worktree_preview_open", R"({"worktreePath":"/w","port":3000})"),
            "The browser is not ready yet.");
}

TEST_F(PreviewCommands, ReadyPreviewOpensItsAddressInTheSystemBrowser) {
  const fs::path bin = home_.path() / "bin";
  fs::create_directories(bin);
  const fs::path seen = home_.path() / "seen";
  vesk::testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.native() +
                                                  ".part' && mv '" + seen.native() + ".part' '" +
                                                  seen.native() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.native() + ":" + old_path).c_str(), 1);

  const RemotePreview preview = ready_preview(host_id_, 3000);
  ASSERT_EQ(preview.state, RemotePreviewState::Ready);
  EXPECT_EQ(ok("remote_previews").as_array().size(), 1u);
  EXPECT_EQ(ok("remote_host_preview_open_external", ids(preview.id, host_id_)),
            json::Value(nullptr));
  eventually([&] { return fs::exists(seen); }, 10s);
  EXPECT_EQ(vesk::testing::read_file(seen), preview.url);
  ::setenv("PATH", old_path.c_str(), 1);

  ok("remote_preview_stop", R"({"id":")" + preview.id + "\"}");
  EXPECT_EQ(ok("remote_previews"), json::Value(json::Array{}));
}

TEST_F(PreviewCommands, RemovingAHostDropsItsPreviewsWithoutWaitingAndTheirPortsClose) {
  const RemotePreview first = ready_preview(host_id_, 3000);
  const RemotePreview second = ready_preview(host_id_, 4000);
  // Ids are compared whole: a host whose id begins with the removed one keeps its preview.
  const RemotePreview longer = ready_preview(host_id_ + "0", 3000);
  const RemotePreview unsaved = ready_preview("another-host", 3000);
  ASSERT_TRUE(accepts(first.local_port));

  EXPECT_EQ(ok("remote_host_remove", R"({"id":")" + host_id_ + "\"}"), json::Value(true));
  const json::Value listed = ok("remote_previews");
  std::vector<std::string> left;
  for (const json::Value& one : listed.as_array()) left.push_back(one.get("id")->as_string());
  EXPECT_EQ(left.size(), 2u);
  EXPECT_NE(std::find(left.begin(), left.end(), longer.id), left.end());
  EXPECT_NE(std::find(left.begin(), left.end(), unsaved.id), left.end());
  // Each dropped preview's own thread closes its port.
  EXPECT_TRUE(
      eventually([&] { return !accepts(first.local_port) && !accepts(second.local_port); }));
  EXPECT_TRUE(accepts(longer.local_port));

  // No saved host has the id: its previews go all the same; another removal changes nothing.
  EXPECT_EQ(ok("remote_host_remove", R"({"id":"another-host"})"), json::Value(false));
  EXPECT_EQ(ok("remote_host_remove", R"({"id":"another-host"})"), json::Value(false));
  const json::Value last = ok("remote_previews");
  ASSERT_EQ(last.as_array().size(), 1u);
  EXPECT_EQ(last.as_array()[0].get("id")->as_string(), longer.id);
  EXPECT_TRUE(eventually([&] { return !accepts(unsaved.local_port); }));
}

TEST_F(PreviewCommands, PreviewPagesAreReusedAndClosedOnceTheirPreviewStops) {
  const auto browser = with_browser();
  const RemotePreview preview = ready_preview(host_id_, 3000);
  const RemotePreview other = ready_preview(host_id_, 4000);
  const RemotePreview elsewhere = ready_preview("another-host", 3000);
  const auto page_of = [&](const RemotePreview& shown, const std::string& host) {
    return json::from_value<browser::BrowserPageInfo>(
        ok("remote_host_preview_open", ids(shown.id, host)));
  };
  const browser::BrowserPageInfo page = page_of(preview, host_id_);
  EXPECT_EQ(page.owner,
            browser::PageOwner(browser::page_owner::Workspace{"vesk-remote-host:" + host_id_}));
  EXPECT_EQ(page_of(preview, host_id_).id, page.id);  // the same page again
  const browser::BrowserPageInfo other_page = page_of(other, host_id_);
  EXPECT_NE(other_page.id, page.id);
  EXPECT_EQ(refused("remote_host_preview_open", ids(elsewhere.id, host_id_)),
            "This preview is not connected to the selected host");
  // A page the person closed is opened anew.
  browser->close_page(other_page.id);
  const browser::BrowserPageInfo reopened = page_of(other, host_id_);
  EXPECT_NE(reopened.id, other_page.id);

  ok("remote_preview_stop", R"({"id":")" + preview.id + "\"}");
  EXPECT_EQ(browser->page_info(page.id), std::nullopt);
  EXPECT_NE(browser->page_info(reopened.id), std::nullopt);
  EXPECT_EQ(refused("remote_host_preview_open", ids(preview.id, host_id_)),
            "That preview is closed");

  EXPECT_EQ(ok("remote_host_remove", R"({"id":")" + host_id_ + "\"}"), json::Value(true));
  EXPECT_EQ(browser->page_info(reopened.id), std::nullopt);
  EXPECT_EQ(refused("remote_worktree_preview_open", R"({"worktreePath":"/w","port":3000})"),
            "This worktree is not on an SSH host");
  browser->close_browser();
}

}  // namespace
}  // namespace vesk::desktop::remote
