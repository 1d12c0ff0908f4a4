#include "desktop/browser/engine_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/engine_install_error.hpp"
#include "desktop/browser/engine_manifest.hpp"
#include "testing/update_fixture.hpp"

namespace vesk::desktop::browser {
namespace {
namespace fs = std::filesystem;
using vesk::testing::FakeUpdateServer;
using vesk::testing::make_package;
using vesk::testing::PackageEntry;
using vesk::testing::sha256_hex;
using vesk::testing::Signer;
using Phase = EnginePhase;

std::vector<PackageEntry> engine_entries(const std::string& version,
                                         const std::string& protocol = "3") {
  return {{"vesk-browser-host", PackageEntry::File, "#!/bin/sh\necho " + version + "\n", 04755},
          {"engine.json", PackageEntry::File,
           R"({"version":")" + version + R"(","protocol":)" + protocol + "}", 0666},
          {"lib/", PackageEntry::Folder, "", 0777},
          {"lib/data.bin", PackageEntry::File, "data", 0600}};
}

std::vector<PackageEntry> with(std::vector<PackageEntry> entries, PackageEntry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

struct EngineInstall : ::testing::Test {
  vesk::testing::TempDir dir;
  FakeUpdateServer server{dir.path()};
  Signer signer;
  fs::path home = dir / "home";
  std::vector<EngineProgress> progress;

  // Serves a manifest for `version` over `archive`; `served` replaces the archive's bytes.
  void publish(const std::string& version, const std::string& archive,
               std::optional<std::string> served = std::nullopt, json::Object route = {},
               const Signer* by = nullptr, std::optional<uint64_t> size = std::nullopt) {
    vesk::testing::write_file(dir / "e.tgz", served.value_or(archive));
    route.set("body_file", json::Value((dir / "e.tgz").string()));
    server.route("/engine/e.tgz", json::Value(std::move(route)));
    const std::string manifest =
        json::to_string(EngineManifest{version, 3, "linux-x64", "120.0", "e.tgz",
                                       sha256_hex(archive), size.value_or(archive.size())});
    vesk::testing::write_file(dir / "m.json", manifest);
    vesk::testing::write_file(dir / "m.json.sig", (by ? *by : signer).sign(manifest, "t"));
    for (const char* name : {"m.json", "m.json.sig"}) {
      json::Object answer;
      answer.set("body_file", json::Value((dir / name).string()));
      server.route(std::string("/engine/") + name, json::Value(std::move(answer)));
    }
  }
  // The installer's message, or "" when it succeeded.
  std::string install(bool force = false, EngineInstallSettings settings = {}) {
    progress.clear();
    settings.public_key = signer.public_key_file();
    settings.http = engine_http_settings();
    try {
      install_engine(
          home, server.base() + "/engine/m.json", force,
          [this](const EngineProgress& p) { progress.push_back(p); }, settings);
    } catch (const EngineInstallError& e) {
      return e.what();
    }
    return "";
  }
  bool archive_requested() const {
    for (const std::string& line : server.requests())
      if (line.find("/engine/e.tgz") != std::string::npos) return true;
    return false;
  }
  std::set<std::string> engine_entries_now() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(engine_dir(home)))
      names.insert(entry.path().filename());
    return names;
  }
  std::string host_text() const { return vesk::testing::read_file(host_program_path(home)); }
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(EngineInstall, AFirstInstallReportsItsPhasesInOrderAndMasksModes) {
  const std::string archive = make_package(engine_entries("1.0.0"));
  publish("1.0.0", archive);
  ASSERT_EQ(install(), "");
  const auto n = static_cast<uint32_t>(archive.size());
  ASSERT_GE(progress.size(), 5u);
  EXPECT_EQ(progress.front().phase, Phase::Downloading);
  EXPECT_EQ(progress.front().total, n);
  const std::vector<EngineProgress> tail(progress.end() - 4, progress.end());
  EXPECT_EQ(tail, (std::vector<EngineProgress>{{Phase::Downloading, n, n},
                                               {Phase::Verifying, n, n},
                                               {Phase::Unpacking, 0, 0},
                                               {Phase::Done, 0, 0}}));
  EXPECT_EQ(engine_status(home),
            (EngineStatus{EngineState::Ready, "1.0.0", host_program_path(home).string()}));
  EXPECT_EQ(mode_of(host_program_path(home)), 0755u);  // the set-id bit is dropped
  EXPECT_EQ(mode_of(engine_current_dir(home) / "engine.json"), 0644u);
  EXPECT_EQ(mode_of(engine_current_dir(home) / "lib"), 0755u);
  EXPECT_EQ(mode_of(engine_current_dir(home) / "lib" / "data.bin"), 0644u);
  EXPECT_EQ(engine_entries_now(), (std::set<std::string>{"current", "downloads"}));
  EXPECT_TRUE(fs::is_empty(engine_dir(home) / "downloads"));
  EXPECT_EQ(json::to_string(progress.back()), R"({"phase":"done","received":0,"total":0})");
}

TEST_F(EngineInstall, TheInstalledBuildIsKeptUnlessForcedAndNeverDowngraded) {
  publish("1.0.0", make_package(engine_entries("1.0.0")));
  ASSERT_EQ(install(), "");
  const auto before = vesk::testing::tree_of(engine_dir(home));
  std::remove((dir / "requests.log").c_str());
  ASSERT_EQ(install(), "");
  EXPECT_EQ(progress, (std::vector<EngineProgress>{{Phase::Done, 0, 0}}));
  EXPECT_FALSE(archive_requested());
  EXPECT_EQ(vesk::testing::tree_of(engine_dir(home)), before);

  ASSERT_EQ(install(true), "");
  EXPECT_TRUE(archive_requested());
  EXPECT_TRUE(fs::exists(engine_dir(home) / "previous-current" / "vesk-browser-host"));

  publish("0.9.0", make_package(engine_entries("0.9.0")));
  for (bool force : {false, true}) {
    EXPECT_EQ(install(force),
              "the engine manifest is not usable: it is older than the installed engine");
  }
  EXPECT_EQ(host_text(), "#!/bin/sh\necho 1.0.0\n");

  // An engine for another protocol is replaced by the published build even without force.
  vesk::testing::write_file(engine_current_dir(home) / "engine.json",
                            R"({"version":"1.0.0","protocol":2})");
  publish("1.0.0", make_package(engine_entries("1.0.0")));
  ASSERT_EQ(install(), "");
  EXPECT_EQ(engine_status(home).state, EngineState::Ready);
}

TEST_F(EngineInstall, WithoutALengthTheManifestSizeIsTheTotal) {
  const std::string archive = make_package(engine_entries("1.0.0"));
  json::Object no_length;
  no_length.set("no_length", json::Value(true));
  publish("1.0.0", archive, std::nullopt, no_length, nullptr, archive.size() * 2);
  ASSERT_EQ(install(), "");
  const auto n = static_cast<uint32_t>(archive.size());
  EXPECT_EQ(progress.front().total, 2 * n);
  EXPECT_EQ(progress[progress.size() - 4], (EngineProgress{Phase::Downloading, n, n}));
}

TEST_F(EngineInstall, DownloadProgressIsSpacedOnTheClockAndAStalledDownloadEnds) {
  const std::string archive = make_package(engine_entries("1.0.0"));
  json::Object paced;
  paced.set("pace_ms", json::Value(uint64_t(1)));
  publish("1.0.0", archive, std::nullopt, paced);
  // A clock that stands still: only the first piece is reported before the end.
  EngineInstallSettings still;
  const auto start = std::chrono::steady_clock::now();
  still.now = [start] { return start; };
  ASSERT_EQ(install(false, still), "");
  const auto n = static_cast<uint32_t>(archive.size());
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress[0].phase, EnginePhase::Downloading);
  EXPECT_LT(progress[0].received, n);
  EXPECT_EQ(progress[1], (EngineProgress{Phase::Downloading, n, n}));

  json::Object held;
  held.set("hold_until", json::Value((dir / "never").string()));
  publish("2.0.0", make_package(engine_entries("2.0.0")), std::nullopt, held);
  EngineInstallSettings impatient;
  impatient.stall_limit = std::chrono::seconds(1);
  const std::string message = install(false, impatient);
  // The client's own words for a stall, not a refusal's.
  EXPECT_TRUE(message.starts_with("could not reach " + server.base() + "/engine/e.tgz: Operation "
                                                                        "too slow"))
      << message;
  EXPECT_FALSE(fs::exists(engine_dir(home) / "downloads" / "engine.tar.gz.part"));
  EXPECT_EQ(host_text(), "#!/bin/sh\necho 1.0.0\n");
}

TEST_F(EngineInstall, AFailedFetchNamesTheDocumentAndWhy) {
  const std::string archive = make_package(engine_entries("1.0.0"));
  const std::string base = server.base() + "/engine/";
  struct Row {
    const char* path;
    const char* route;
    std::string message;
  };
  const Row rows[] = {
      {"/engine/e.tgz", R"({"status":404,"body":"gone"})",
       "could not reach " + base + "e.tgz: the server answered with status 404"},
      {"/engine/m.json.sig", R"({"status":500})",
       "could not reach " + base + "m.json.sig: the server answered with status 500"},
      {"/engine/m.json", R"({"repeat":{"byte":"x","count":10485761}})",
       "could not reach " + base + "m.json: the answer is larger than 10 MiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    publish("1.0.0", archive);
    server.route(row.path, json::parse(row.route));
    EXPECT_EQ(install(), row.message);
    EXPECT_FALSE(fs::exists(engine_current_dir(home)));
  }
}

// The person's manifest address is the one tried, and the HTTP client says why it failed.
TEST_F(EngineInstall, AnAddressThatCannotBeFetchedIsNamedWithTheClientsReason) {
  struct Row {
    std::string address;
    std::string message_start;
  };
  const Row rows[] = {
      {"http://127.0.0.1:1/m.json",
       "could not reach http://127.0.0.1:1/m.json: Failed to connect to 127.0.0.1 port 1"},
      {"ftp://127.0.0.1/m.json",
       "could not reach ftp://127.0.0.1/m.json: the address is not http or https"},
      {"", "could not reach : the address is not http or https"},
  };
  EngineInstallSettings settings;
  settings.public_key = signer.public_key_file();
  settings.http = engine_http_settings();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    std::string message;
    try {
      install_engine(home, row.address, false, [](const EngineProgress&) {}, settings);
    } catch (const EngineInstallError& e) {
      EXPECT_EQ(e.kind_of(), EngineInstallError::Kind::Fetch);
      message = e.what();
    }
    EXPECT_TRUE(message.starts_with(row.message_start)) << message;
  }
}

TEST_F(EngineInstall, RefusedManifestsAndArchivesLeaveTheInstalledEngine) {
  publish("1.0.0", make_package(engine_entries("1.0.0")));
  ASSERT_EQ(install(), "");
  vesk::testing::write_file(engine_dir(home) / "release-0.1.partial" / "x", "left by a failure");
  const auto good = make_package(engine_entries("2.0.0"));
  std::string changed = good;
  changed[changed.size() / 2] ^= 0x01;
  Signer stranger;
  std::vector<PackageEntry> nested = engine_entries("2.0.0");
  nested[0].name = "bin/vesk-browser-host";
  std::vector<PackageEntry> without_info = engine_entries("2.0.0");
  without_info.erase(without_info.begin() + 1);
  struct Row {
    const char* what;
    std::string archive;
    std::optional<std::string> served;
    const Signer* by;
    std::string message;  // a prefix when it ends in "…"
  };
  const std::string unsafe = "the engine archive holds something unsafe (";
  const std::string incomplete = "the engine archive is not complete: ";
  const Row rows[] = {
      {"another key", good, std::nullopt, &stranger,
       "the engine manifest is not signed by Vesk (…"},
      {"a changed byte", good, changed, nullptr,
       "the download does not match its published checksum, so it was thrown away"},
      {"a link",
       make_package(with(engine_entries("2.0.0"), {"lib/x", PackageEntry::Link, "data.bin"})),
       std::nullopt, nullptr,
       unsafe + "lib/x is a link or a special file), so nothing was installed"},
      {"a hard link",
       make_package(
           with(engine_entries("2.0.0"), {"lib/y", PackageEntry::HardLink, "lib/data.bin"})),
       std::nullopt, nullptr,
       unsafe + "lib/y is a link or a special file), so nothing was installed"},
      {"a device", make_package(with(engine_entries("2.0.0"), {"null", PackageEntry::Device})),
       std::nullopt, nullptr,
       unsafe + "null is a link or a special file), so nothing was installed"},
      {"outside",
       make_package(with(engine_entries("2.0.0"), {"../evil.so", PackageEntry::File, "x"})),
       std::nullopt, nullptr,
       unsafe + "../evil.so points outside the engine folder), so nothing was installed"},
      {"no engine.json", make_package(without_info), std::nullopt, nullptr,
       incomplete + "there is no engine.json"},
      {"protocol as text", make_package(engine_entries("2.0.0", "\"3\"")), std::nullopt, nullptr,
       incomplete + "engine.json does not match the manifest"},
      {"another version inside", make_package(engine_entries("2.0.1")), std::nullopt, nullptr,
       incomplete + "engine.json does not match the manifest"},
      {"host in a subfolder", make_package(nested), std::nullopt, nullptr,
       incomplete + "there is no vesk-browser-host"},
      {"truncated", good.substr(0, good.size() / 2), std::nullopt, nullptr, incomplete + "…"},
  };
  const auto before = vesk::testing::tree_of(engine_current_dir(home));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::remove((dir / "requests.log").c_str());
    publish("2.0.0", row.archive, row.served, {}, row.by);
    const std::string message = install();
    if (row.message.ends_with("…")) {
      EXPECT_TRUE(message.starts_with(row.message.substr(0, row.message.size() - 3))) << message;
    } else {
      EXPECT_EQ(message, row.message);
    }
    EXPECT_EQ(row.by == nullptr, archive_requested());
    EXPECT_EQ(vesk::testing::tree_of(engine_current_dir(home)), before);
    EXPECT_FALSE(fs::exists(engine_dir(home) / "release-2.0.0.partial"));
    EXPECT_FALSE(fs::exists(engine_dir(home) / "release-2.0.0"));
    EXPECT_FALSE(fs::exists(engine_dir(home) / "downloads" / "engine.tar.gz.part"));
  }
  // The next good install clears what an earlier failure left, and keeps the replaced engine.
  publish("2.0.0", make_package(with(engine_entries("2.0.0"),
                                     {"/abs/file.txt", PackageEntry::File, "inside"})));
  ASSERT_EQ(install(), "");
  EXPECT_EQ(vesk::testing::read_file(engine_current_dir(home) / "abs" / "file.txt"), "inside");
  EXPECT_EQ(engine_entries_now(),
            (std::set<std::string>{"current", "downloads", "previous-current"}));
  EXPECT_EQ(vesk::testing::read_file(engine_dir(home) / "previous-current" / "vesk-browser-host"),
            "#!/bin/sh\necho 1.0.0\n");
}

#ifdef VESK_ENGINE_ARCHIVE
// The archive the build makes for the engine server installs as it is, holding only the host
// program and engine.json.
TEST_F(EngineInstall, TheBuiltArchiveInstalls) {
  publish(VESK_ENGINE_VERSION, vesk::testing::read_file(VESK_ENGINE_ARCHIVE));
  ASSERT_EQ(install(), "");
  EXPECT_EQ(engine_status(home).state, EngineState::Ready);
  EXPECT_EQ(engine_status(home).version, VESK_ENGINE_VERSION);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(engine_current_dir(home)))
    names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"engine.json", "vesk-browser-host"}));
  EXPECT_EQ(mode_of(host_program_path(home)), 0755u);
}
#endif

}  // namespace
}  // namespace vesk::desktop::browser
