#include "desktop/browser/engine_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/browser/engine_install_error.hpp"
#include "desktop/browser/engine_manifest.hpp"
#include "testing/update_fixture.hpp"

namespace vesk::desktop::browser {
namespace {
namespace fs = std::filesystem;
using vesk::testing::FakeUpdateServer;
using vesk::testing::make_package;
using vesk::testing::PackageEntry;
using vesk::testing::Signer;

struct EngineCommands : ::testing::Test {
  vesk::testing::TempDir dir;
  FakeUpdateServer server{dir.path()};
  Signer signer;
  fs::path home = dir / "home";
  std::vector<std::string> calls;  // what the host hooks saw
  std::mutex calls_mutex;

  std::shared_ptr<BrowserEngine> engine_at(const std::string& manifest) {
    auto engine = std::make_shared<BrowserEngine>(home, manifest, [this] {
      return EngineInstallSettings{signer.public_key_file(), engine_http_settings()};
    });
    engine->connect_host({[this] { note("stop"); }, [this] { note("settle"); }});
    return engine;
  }
  void note(const std::string& what) {
    std::lock_guard lock(calls_mutex);
    calls.push_back(what);
  }
  // Publishes 1.0.0; the archive is answered only once `hold` exists, when one is given.
  void publish(std::optional<fs::path> hold = std::nullopt) {
    const std::string archive = make_package(
        {{"vesk-browser-host", PackageEntry::File, "#!/bin/sh\n", 0755},
         {"engine.json", PackageEntry::File, R"({"version":"1.0.0","protocol":3})", 0644}});
    vesk::testing::write_file(dir / "e.tgz", archive);
    const std::string manifest =
        json::to_string(EngineManifest{"1.0.0", 3, "linux-x64", "120", "e.tgz",
                                       vesk::testing::sha256_hex(archive), archive.size()});
    json::Object archive_route, manifest_route, signature_route;
    archive_route.set("body_file", json::Value((dir / "e.tgz").string()));
    if (hold) archive_route.set("hold_until", json::Value(hold->string()));
    manifest_route.set("body", json::Value(manifest));
    signature_route.set("body", json::Value(signer.sign(manifest, "t")));
    server.route("/e.tgz", json::Value(std::move(archive_route)));
    server.route("/m.json", json::Value(std::move(manifest_route)));
    server.route("/m.json.sig", json::Value(std::move(signature_route)));
  }
};

std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const EngineInstallError& e) {
    EXPECT_EQ(e.kind(), ipc::IpcErrorKind::Browser);
    return e.what();
  }
  return "";
}

TEST_F(EngineCommands, OneInstallOrRemovalAtATime) {
  const fs::path hold = dir / "go";
  publish(hold);
  auto engine = engine_at(server.base() + "/m.json");
  std::vector<EngineProgress> progress;
  auto first = std::async(std::launch::async, [&] {
    return engine->install(false, [&](const EngineProgress& p) { progress.push_back(p); });
  });
  // The first install holds the mark from before it asks for the manifest; wait until the server
  // has seen it ask for the archive, which is held.
  while (true) {
    bool asked = false;
    for (const std::string& line : server.requests())
      asked = asked || line.find("/e.tgz") != std::string::npos;
    if (asked) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string busy = "an engine is being installed already";
  EXPECT_EQ(failure_of([&] { engine->install(false, [](const EngineProgress&) {}); }), busy);
  EXPECT_EQ(failure_of([&] { engine->install(true, [](const EngineProgress&) {}); }), busy);
  EXPECT_EQ(failure_of([&] { engine->remove(); }), busy);
  EXPECT_EQ(engine->status().state, EngineState::Missing);  // answers while the install runs
  vesk::testing::write_file(hold, "");
  EXPECT_EQ(first.get().state, EngineState::Ready);
  EXPECT_EQ(progress.back(), (EngineProgress{EnginePhase::Done, 0, 0}));
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "settle"}));

  // Up to date: one "done" and the answer; then a removal, twice.
  progress.clear();
  EXPECT_EQ(engine->install(false, [&](const EngineProgress& p) { progress.push_back(p); }).state,
            EngineState::Ready);
  EXPECT_EQ(progress, (std::vector<EngineProgress>{{EnginePhase::Done, 0, 0}}));
  EXPECT_EQ(engine->remove().state, EngineState::Missing);
  EXPECT_EQ(engine->remove().state, EngineState::Missing);
  EXPECT_EQ(json::to_string(BrowserEngineProgress{{EnginePhase::Downloading, 5, 9}}),
            R"({"progress":{"phase":"downloading","received":5,"total":9}})");
}

TEST_F(EngineCommands, AFailedInstallClearsTheMarkAndSettlesNothing) {
  // A port nothing listens on: the server's, once it is gone.
  std::string address;
  {
    vesk::testing::TempDir other;
    FakeUpdateServer gone(other.path());
    address = gone.base() + "/m.json";
  }
  auto engine = engine_at(address);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string message =
        failure_of([&] { engine->install(false, [](const EngineProgress&) {}); });
    EXPECT_TRUE(message.starts_with("could not reach " + address + ": ")) << message;
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "stop"}));
}

// A build without a key installs the engine archive beside it, no signature asked and nothing
// fetched; without that archive it says there is nothing to install.
TEST_F(EngineCommands, AnUnsignedBuildInstallsItsOwnEngine) {
  const std::string archive = make_package(
      {{"vesk-browser-host", PackageEntry::File, "#!/bin/sh\n", 0755},
       {"engine.json", PackageEntry::File, R"({"version":"1.2.3","protocol":3})", 0644}});
  const fs::path beside = dir / "bin" / "vesk-browser-engine-1.2.3-linux-x64.tar.gz";
  auto engine = std::make_shared<BrowserEngine>(
      home, server.base() + "/m.json", [] { return EngineInstallSettings{}; },
      BrowserEngine::Origin{false, beside, "1.2.3"});
  EXPECT_EQ(failure_of([&] { engine->install(false, [](const EngineProgress&) {}); }),
            "the engine archive is not complete: there is no " + beside.string());

  fs::create_directories(beside.parent_path());
  vesk::testing::write_file(beside, archive);
  std::vector<EngineProgress> progress;
  const EngineStatus installed =
      engine->install(false, [&](const EngineProgress& p) { progress.push_back(p); });
  EXPECT_EQ(installed,
            (EngineStatus{EngineState::Ready, "1.2.3", host_program_path(home).string()}));
  EXPECT_EQ(progress, (std::vector<EngineProgress>{{EnginePhase::Unpacking, 0, 0},
                                                   {EnginePhase::Done, 0, 0}}));
  EXPECT_TRUE(server.requests().empty());

  // An archive of another build is refused and the installed engine stays.
  vesk::testing::write_file(
      beside, make_package({{"vesk-browser-host", PackageEntry::File, "#!/bin/sh\n", 0755},
                            {"engine.json", PackageEntry::File,
                             R"({"version":"9.9.9","protocol":3})", 0644}}));
  EXPECT_EQ(failure_of([&] { engine->install(true, [](const EngineProgress&) {}); }),
            "the engine archive is not complete: engine.json does not match this build");
  EXPECT_EQ(engine->status().version, "1.2.3");
}

}  // namespace
}  // namespace vesk::desktop::browser
