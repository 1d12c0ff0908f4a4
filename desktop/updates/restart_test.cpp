// A self-updating copy of the real program: check, install and restart through its bridge.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "desktop/updates/update_endpoint.hpp"
#include "testing/child_processes.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/update_fixture.hpp"

namespace vesk::desktop::updates {
namespace {
namespace fs = std::filesystem;
namespace json = vesk::core::json;
using testing::FakeUpdateServer;
using testing::make_package;
using testing::PackageEntry;
using testing::Signer;

std::string phase_of(const json::Value& reply) {
  EXPECT_TRUE(reply.get("ok")->as_bool()) << json::to_string(reply);
  return json::to_string(*reply.get("data")->get("phase"));
}

std::string ui_token(const fs::path& ui) {
  try {
    return json::parse(vesk::testing::read_file(ui)).get("token")->as_string();
  } catch (const std::exception&) {
    return "";
  }
}

// An installed copy of the built program (R/current -> versions/0.9.16) and an update server
// that offers 0.9.17, whose bin/vesk_ide holds `program`.
class SelfUpdatingCopy {
 public:
  explicit SelfUpdatingCopy(const std::string& program) : server_(dir.path()) {
    fs::create_directories(running.parent_path());
    // The launcher and the library it loads from its own folder.
    const fs::path built = VESK_IDE_PATH;
    for (const fs::path& file : {built, built.parent_path() / "libvesk_ide.so"}) {
      std::error_code linked;
      fs::create_hard_link(file, running.parent_path() / file.filename(), linked);
      if (linked) fs::copy_file(file, running.parent_path() / file.filename());
    }
    fs::create_directory_symlink("versions/0.9.16", root / "current");
    fs::permissions(root, fs::perms(0700));
    fs::permissions(root / "versions", fs::perms(0755));

    const std::string package =
        make_package({{"vesk-0.9.17/bin/vesk_ide", PackageEntry::File, program, 0755}});
    vesk::testing::write_file(dir / "p.tgz", package);
    server_.route("/p.tgz", json::parse(R"({"body_file":")" + (dir / "p.tgz").string() + "\"}"));
    json::Object release = json::parse(R"({"version":"0.9.17"})").as_object();
    release.set("url", json::Value(server_.base() + "/p.tgz"));
    release.set("signature",
                json::Value(signer_.sign(package, "timestamp:1\tfile:p.tgz\tversion:0.9.17")));
    json::Object route;
    route.set("body", json::Value(json::to_string(json::Value(std::move(release)))));
    server_.route(endpoint, json::Value(std::move(route)));
  }

  // Starts the copy from R/current with `env`.
  void start(std::vector<std::pair<std::string, std::string>> env) {
    env.emplace_back("VESK_UPDATER_PUBKEY", signer_.public_key_file());
    env.emplace_back("VESK_UPDATE_SERVER", server_.base());
    ide = std::make_unique<vesk::testing::RunningIde>(root / "current" / "bin" / "vesk_ide",
                                                      folders, env);
  }

  // Starts the copy with `env`, installs the update and asks for the restart. True once the same
  // process serves the home again (a new ui.json token); false when it ended.
  bool install_and_restart(std::vector<std::pair<std::string, std::string>> env) {
    start(std::move(env));
    EXPECT_EQ(phase_of(ide->call("get_update_status", "{}")), R"({"kind":"idle"})");
    EXPECT_EQ(phase_of(ide->call("check_for_updates", "{}")),
              R"({"kind":"available","version":"0.9.17","notes":null,"date":null})");
    EXPECT_EQ(phase_of(ide->call("install_update", "{}")),
              R"({"kind":"readyToRestart","version":"0.9.17"})");
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.9.17");

    const fs::path ui = folders.home / "ui.json";
    const std::string first_token = ui_token(ui);
    ide->send(R"({"id":99,"cmd":"restart_to_update","args":{}})");
    for (int i = 0; i < 3000; ++i) {
      const std::string token = ui_token(ui);
      if (!token.empty() && token != first_token) return true;
      if (vesk::testing::process_ended(ide->pid())) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The update server answers `path` with its head, then sends nothing more.
  void stall(const std::string& path) {
    server_.route(path,
                  json::parse(path == endpoint ? R"({"body":"{}","stall_body":true})"
                                               : R"({"body_file":")" + (dir / "p.tgz").string() +
                                                     R"(","stall_body":true})"));
  }
  bool requested(const std::string& path) const {
    for (const std::string& line : server_.requests()) {
      if (line.starts_with("GET " + path)) return true;
    }
    return false;
  }

  fs::path exe() const { return fs::read_symlink("/proc/" + std::to_string(ide->pid()) + "/exe"); }

  vesk::testing::TempDir dir;
  const fs::path root = dir / "vesk";
  const fs::path running = root / "versions" / "0.9.16" / "bin" / "vesk_ide";
  const std::string endpoint = "/api/update/linux/" + build_arch() + "/0.9.16";
  const vesk::testing::IdeFolders folders = vesk::testing::IdeFolders::under(dir / "ide");
  std::unique_ptr<vesk::testing::RunningIde> ide;

 private:
  Signer signer_;
  FakeUpdateServer server_;
};

// The new version starts as every child does: the AppImage launcher's variables and its folder
// in search paths are gone.
TEST(SelfUpdate, AnInstalledCopyUpdatesItselfAndRestartsFromCurrent) {
  vesk::testing::TempDir scratch;
  const fs::path marker = scratch / "restarted";
  const fs::path seen = scratch / "environment";
  // The new version marks that it ran, then becomes the built program again.
  SelfUpdatingCopy copy("#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\nenv > '" +
                        seen.string() + "'\nexec '" VESK_IDE_PATH "' \"$@\"\n");
  const fs::path mount = scratch / "mount";
  ASSERT_TRUE(copy.install_and_restart(
      {{"APPIMAGE", (scratch / "Vesk.AppImage").string()},
       {"APPDIR", mount.string()},
       {"OWD", scratch.path().string()},
       {"ARGV0", "vesk"},
       {"PATH", (mount / "usr" / "bin").string() + ":" + std::getenv("PATH")}}));
  EXPECT_EQ(vesk::testing::read_file(marker),
            (copy.root / "current" / "bin" / "vesk_ide").string() + "\n");
  EXPECT_EQ(copy.exe(), fs::canonical(VESK_IDE_PATH));
  const std::string environment = "\n" + vesk::testing::read_file(seen);
  for (const char* name : {"APPIMAGE=", "APPDIR=", "OWD=", "ARGV0="}) {
    EXPECT_EQ(environment.find(std::string("\n") + name), std::string::npos) << name;
  }
  EXPECT_NE(environment.find("\nPATH="), std::string::npos);
  EXPECT_EQ(environment.find(mount.string()), std::string::npos);
}

// A new version that cannot be started: the program starts again as it was, from its own file.
TEST(SelfUpdate, AnUpdateThatCannotStartGivesWayToTheRunningVersion) {
  SelfUpdatingCopy copy("not a program\n");
  ASSERT_TRUE(copy.install_and_restart({}));
  EXPECT_EQ(copy.exe(), copy.running);
  const std::string errors =
      vesk::testing::read_file(copy.folders.home.parent_path() / "stderr.log");
  EXPECT_NE(errors.find("vesk: could not restart " +
                        (copy.root / "current" / "bin" / "vesk_ide").string() + ": "),
            std::string::npos)
      << errors;
}

// A quit ends a check or a download whose server sent its head and then nothing, instead of
// waiting for the check's time limit or the download's low-speed limit (30 s each).
TEST(SelfUpdate, AQuitEndsTheUpdateCallThatWaitsOnItsServer) {
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "check");
    SelfUpdatingCopy copy("#!/bin/sh\n");
    copy.start({});
    const std::string path = download ? "/p.tgz" : copy.endpoint;
    if (download) {
      EXPECT_EQ(phase_of(copy.ide->call("check_for_updates", "{}")),
                R"({"kind":"available","version":"0.9.17","notes":null,"date":null})");
    }
    copy.stall(path);
    copy.ide->send(download ? R"({"id":90,"cmd":"install_update","args":{}})"
                            : R"({"id":90,"cmd":"check_for_updates","args":{}})");
    ASSERT_TRUE(vesk::testing::eventually([&] { return copy.requested(path); }));
    ::kill(copy.ide->pid(), SIGTERM);
    // A guard against a hang, not a timing target: a quit that waited ends 30 seconds later.
    EXPECT_TRUE(vesk::testing::wait_process_ended(copy.ide->pid(), std::chrono::seconds(10)));
    const int status = copy.ide->stop(SIGKILL);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace vesk::desktop::updates
