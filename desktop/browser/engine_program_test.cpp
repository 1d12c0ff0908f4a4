// The engine commands of the real program: status, install with its progress events, removal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "desktop/browser/engine_manifest.hpp"
#include "desktop/shell/app_configuration.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/update_fixture.hpp"

namespace vesk::desktop::browser {
namespace {
namespace fs = std::filesystem;
using vesk::testing::PackageEntry;

// An engine server that publishes one signed engine, and the program that installs from it.
struct PublishedEngine {
  PublishedEngine() {
    vesk::testing::write_file(dir / "e.tgz", archive);
    const std::string manifest =
        json::to_string(EngineManifest{"1.0.0", 3, "linux-x64", "120", "e.tgz",
                                       vesk::testing::sha256_hex(archive), archive.size()});
    server.route("/e.tgz", json::parse(R"({"body_file":")" + (dir / "e.tgz").string() + "\"}"));
    json::Object manifest_route, signature_route;
    manifest_route.set("body", json::Value(manifest));
    signature_route.set("body", json::Value(signer.sign(manifest, "t")));
    server.route("/m.json", json::Value(std::move(manifest_route)));
    server.route("/m.json.sig", json::Value(std::move(signature_route)));
  }

  std::unique_ptr<vesk::testing::RunningIde> start() const {
    return std::make_unique<vesk::testing::RunningIde>(
        VESK_IDE_PATH, folders,
        std::vector<std::pair<std::string, std::string>>{
            {"VESK_UPDATER_PUBKEY", signer.public_key_file()},
            {"VESK_ENGINE_MANIFEST_URL", server.base() + "/m.json"}});
  }

  vesk::testing::TempDir dir;
  vesk::testing::FakeUpdateServer server{dir.path()};
  vesk::testing::Signer signer;
  const std::string archive = vesk::testing::make_package(
      {{"vesk-browser-host", PackageEntry::File, "#!/bin/sh\n", 0755},
       {"engine.json", PackageEntry::File, R"({"version":"1.0.0","protocol":3})", 0644}});
  const vesk::testing::IdeFolders folders = vesk::testing::IdeFolders::under(dir / "ide");
};

TEST(EngineProgram, InstallsWithProgressEventsThenRemoves) {
  PublishedEngine engine;
  auto& server = engine.server;
  const auto& folders = engine.folders;
  auto started = engine.start();
  auto& ide = *started;
  std::vector<std::string> events;
  ide.on_frame = [&](std::string_view frame, bool binary) {
    if (!binary && frame.find("browser-engine-progress") != std::string_view::npos)
      events.emplace_back(frame);
  };
  const std::string path = (folders.home / "engine/current/vesk-browser-host").string();
  const auto answer = [](const json::Value& reply) {
    EXPECT_TRUE(reply.get("ok")->as_bool()) << json::to_string(reply);
    return json::to_string(*reply.get("data"));
  };
  EXPECT_EQ(answer(ide.call("browser_engine_status", "{}")),
            R"({"state":"missing","version":null,"path":")" + path + R"("})");
  EXPECT_EQ(answer(ide.call("browser_engine_install", R"({"force":false})")),
            R"({"state":"ready","version":"1.0.0","path":")" + path + R"("})");
  ASSERT_GE(events.size(), 5u);
  EXPECT_NE(events.back().find(R"({"progress":{"phase":"done","received":0,"total":0}})"),
            std::string::npos)
      << events.back();
  EXPECT_EQ(answer(ide.call("browser_engine_remove", "{}")),
            R"({"state":"missing","version":null,"path":")" + path + R"("})");

  const json::Value refused = ide.call("browser_engine_install", R"({"force":"yes"})");
  EXPECT_FALSE(refused.get("ok")->as_bool());
  server.route("/m.json.sig", json::parse(R"({"status":404})"));
  const json::Value failed = ide.call("browser_engine_install", R"({"force":true})");
  ASSERT_FALSE(failed.get("ok")->as_bool());
  EXPECT_EQ(json::to_string(*failed.get("error")->get("kind")), R"("browser")");
  EXPECT_EQ(
      failed.get("error")->get("message")->as_string(),
      "could not reach " + server.base() + "/m.json.sig: the server answered with status 404");
}

// A key that is not a minisign key refuses the install with the verifier's reason, before
// anything is fetched; it does not turn to the build's own engine.
TEST(EngineProgram, AKeyThatIsNoMinisignKeyRefusesTheInstall) {
  if (!json::from_str<shell::ConfigurationDocument>(shell::configuration_text())
           .plugins.updater.pubkey.empty()) {
    GTEST_SKIP() << "this build carries its own key";
  }
  PublishedEngine engine;
  vesk::testing::RunningIde ide(
      VESK_IDE_PATH, engine.folders,
      {{"VESK_UPDATER_PUBKEY", vesk::testing::base64("a key\nit is not\n")},
       {"VESK_ENGINE_MANIFEST_URL", engine.server.base() + "/m.json"}});
  const json::Value failed = ide.call("browser_engine_install", R"({"force":false})");
  ASSERT_FALSE(failed.get("ok")->as_bool()) << json::to_string(failed);
  EXPECT_EQ(failed.get("error")->get("message")->as_string(),
            "the engine manifest is not signed by Vesk (the public key is not a minisign file), so "
            "nothing was downloaded");
  EXPECT_TRUE(engine.server.requests().empty());
}

// A quit ends an engine download whose server sent its head and then nothing, instead of waiting
// for the download's 30-second stall limit.
TEST(EngineProgram, AQuitEndsADownloadThatStalls) {
  PublishedEngine engine;
  engine.server.route("/e.tgz", json::parse(R"({"body_file":")" + (engine.dir / "e.tgz").string() +
                                            R"(","stall_body":true})"));
  auto ide = engine.start();
  ide->send(R"({"id":90,"cmd":"browser_engine_install","args":{"force":false}})");
  ASSERT_TRUE(vesk::testing::eventually([&] {
    const auto requests = engine.server.requests();
    return std::find(requests.begin(), requests.end(), "GET /e.tgz") != requests.end();
  }));
  ::kill(ide->pid(), SIGTERM);
  // A guard against a hang, not a timing target: a quit that waited ends 30 seconds later.
  EXPECT_TRUE(vesk::testing::wait_process_ended(ide->pid(), std::chrono::seconds(10)));
  const int status = ide->stop(SIGKILL);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vesk::desktop::browser
