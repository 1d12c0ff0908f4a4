// A self-updating copy of the real program: check, install and restart through its bridge.
#include <gtest/gtest.h>

#include <thread>

#include "testing/update_fixture.hpp"
#include "desktop/updates/update_endpoint.hpp"
#include "testing/running_ide.hpp"

namespace vesk::desktop::updates {
namespace {
namespace fs = std::filesystem;
namespace json = vesk::core::json;
using testing::FakeUpdateServer;
using testing::make_package;
using testing::PackageEntry;
using testing::Signer;

std::string ui_token(const fs::path& ui) {
  try {
    return json::parse(vesk::testing::read_file(ui)).get("token")->as_string();
  } catch (const std::exception&) {
    return "";
  }
}

TEST(SelfUpdate, AnInstalledCopyUpdatesItselfAndRestartsFromCurrent) {
  vesk::testing::TempDir dir;
  const fs::path root = dir / "vesk";
  const fs::path program = root / "versions" / "0.9.16" / "bin" / "vesk_ide";
  fs::create_directories(program.parent_path());
  // The launcher and the library it loads from its own folder.
  const fs::path built = VESK_IDE_PATH;
  for (const fs::path& file : {built, built.parent_path() / "libvesk_ide.so"}) {
    std::error_code linked;
    fs::create_hard_link(file, program.parent_path() / file.filename(), linked);
    if (linked) fs::copy_file(file, program.parent_path() / file.filename());
  }
  fs::create_directory_symlink("versions/0.9.16", root / "current");
  fs::permissions(root, fs::perms(0700));
  fs::permissions(root / "versions", fs::perms(0755));

  // The new version marks that it ran, then becomes the built program again.
  const fs::path marker = dir / "restarted";
  const std::string script =
      "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\nexec '" VESK_IDE_PATH "' \"$@\"\n";
  const std::string package =
      make_package({{"vesk-0.9.17/bin/vesk_ide", PackageEntry::File, script, 0755}});
  Signer signer;
  FakeUpdateServer server(dir.path());
  vesk::testing::write_file(dir / "p.tgz", package);
  server.route("/p.tgz", json::parse(R"({"body_file":")" + (dir / "p.tgz").string() + "\"}"));
  json::Object release = json::parse(R"({"version":"0.9.17"})").as_object();
  release.set("url", json::Value(server.base() + "/p.tgz"));
  release.set("signature",
              json::Value(signer.sign(package, "timestamp:1\tfile:p.tgz\tversion:0.9.17")));
  json::Object route;
  route.set("body", json::Value(json::to_string(json::Value(std::move(release)))));
  server.route("/api/update/linux/" + build_arch() + "/0.9.16", json::Value(std::move(route)));

  const auto folders = vesk::testing::IdeFolders::under(dir / "ide");
  vesk::testing::RunningIde ide(
      root / "current" / "bin" / "vesk_ide", folders,
      {{"VESK_UPDATER_PUBKEY", signer.public_key_file()}, {"VESK_UPDATE_SERVER", server.base()}});
  auto phase_of = [](const json::Value& reply) {
    EXPECT_TRUE(reply.get("ok")->as_bool()) << json::to_string(reply);
    return json::to_string(*reply.get("data")->get("phase"));
  };
  EXPECT_EQ(phase_of(ide.call("get_update_status", "{}")), R"({"kind":"idle"})");
  EXPECT_EQ(phase_of(ide.call("check_for_updates", "{}")),
            R"({"kind":"available","version":"0.9.17","notes":null,"date":null})");
  EXPECT_EQ(phase_of(ide.call("install_update", "{}")),
            R"({"kind":"readyToRestart","version":"0.9.17"})");
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.9.17");

  const fs::path ui = folders.home / "ui.json";
  const std::string first_token = ui_token(ui);
  ide.send(R"({"id":99,"cmd":"restart_to_update","args":{}})");
  // The same process, now the program from `current`, serves the same home again.
  for (int i = 0;
       i < 3000 && !(fs::exists(marker) && !ui_token(ui).empty() && ui_token(ui) != first_token);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_EQ(vesk::testing::read_file(marker),
            (root / "current" / "bin" / "vesk_ide").string() + "\n");
  EXPECT_NE(ui_token(ui), "");
  EXPECT_NE(ui_token(ui), first_token);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(ide.pid()) + "/exe"),
            fs::canonical(VESK_IDE_PATH));
}

}  // namespace
}  // namespace vesk::desktop::updates
