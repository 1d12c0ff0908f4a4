// The engine commands of the real program: status, install with its progress events, removal.
#include <gtest/gtest.h>

#include "desktop/browser/engine_manifest.hpp"
#include "testing/running_ide.hpp"
#include "testing/update_fixture.hpp"

namespace vesk::desktop::browser {
namespace {
namespace fs = std::filesystem;
using vesk::testing::PackageEntry;

TEST(EngineProgram, InstallsWithProgressEventsThenRemoves) {
  vesk::testing::TempDir dir;
  vesk::testing::FakeUpdateServer server(dir.path());
  vesk::testing::Signer signer;
  const std::string archive = vesk::testing::make_package(
      {{"vesk-browser-host", PackageEntry::File, "#!/bin/sh\n", 0755},
       {"engine.json", PackageEntry::File, R"({"version":"1.0.0","protocol":3})", 0644}});
  vesk::testing::write_file(dir / "e.tgz", archive);
  const std::string manifest = json::to_string(EngineManifest{
      "1.0.0", 3, "linux-x64", "120", "e.tgz", vesk::testing::sha256_hex(archive), archive.size()});
  server.route("/e.tgz", json::parse(R"({"body_file":")" + (dir / "e.tgz").string() + "\"}"));
  json::Object manifest_route, signature_route;
  manifest_route.set("body", json::Value(manifest));
  signature_route.set("body", json::Value(signer.sign(manifest, "t")));
  server.route("/m.json", json::Value(std::move(manifest_route)));
  server.route("/m.json.sig", json::Value(std::move(signature_route)));

  const auto folders = vesk::testing::IdeFolders::under(dir / "ide");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders,
                                {{"VESK_UPDATER_PUBKEY", signer.public_key_file()},
                                 {"VESK_ENGINE_MANIFEST_URL", server.base() + "/m.json"}});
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
            R"({"state":"missing","version":null,"path":")" + path + R"(","source":"download"})");
  EXPECT_EQ(answer(ide.call("browser_engine_install", R"({"force":false})")),
            R"({"state":"ready","version":"1.0.0","path":")" + path + R"(","source":"download"})");
  ASSERT_GE(events.size(), 5u);
  EXPECT_NE(events.back().find(R"({"progress":{"phase":"done","received":0,"total":0}})"),
            std::string::npos)
      << events.back();
  EXPECT_EQ(answer(ide.call("browser_engine_remove", "{}")),
            R"({"state":"missing","version":null,"path":")" + path + R"(","source":"download"})");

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

}  // namespace
}  // namespace vesk::desktop::browser
