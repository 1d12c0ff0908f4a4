#include "desktop/updates/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "desktop/ipc/ipc_error.hpp"
#include "testing/update_fixture.hpp"

namespace vesk::desktop::updates {
namespace {
namespace fs = std::filesystem;
using testing::FakeUpdateServer;
using testing::make_package;
using testing::PackageEntry;
using testing::Signer;

const std::string kSigned017 = "timestamp:1767225600\tfile:vesk-0.9.17.tgz\tversion:0.9.17";

std::vector<PackageEntry> good_entries() {
  return {{"vesk-0.9.17/", PackageEntry::Folder, "", 0755},
          {"vesk-0.9.17/bin/", PackageEntry::Folder, "", 0755},
          {"vesk-0.9.17/bin/vesk_ide", PackageEntry::File, "#!/bin/sh\necho new\n", 04755},
          {"vesk-0.9.17/lib/libvesk_app.so", PackageEntry::File, "library", 0644},
          {"vesk-0.9.17/lib/libvesk_app.so.1", PackageEntry::Link, "libvesk_app.so", 0777}};
}

std::vector<PackageEntry> with(std::vector<PackageEntry> entries, PackageEntry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

struct InstallFixture : ::testing::Test {
  vesk::testing::TempDir dir;
  FakeUpdateServer server{dir.path()};
  Signer signer;
  fs::path root = dir / "vesk";
  std::vector<UpdateStatus> sent;
  UpdateService service{"0.9.16", true, [this](const UpdateStatus& s) { sent.push_back(s); }};
  UpdateContext context;

  InstallFixture() {
    for (const char* version : {"0.9.15", "0.9.16"}) {
      vesk::testing::write_file(root / "versions" / version / "bin" / "vesk_ide", "old");
    }
    fs::create_directory_symlink("versions/0.9.16", root / "current");
    fs::permissions(root, fs::perms(0700));
    context.check.inputs.current_version = "0.9.16";
    context.root = root;
    context.running_folder = root / "versions" / "0.9.16";
    context.pubkey = signer.public_key_file();
  }
  // Offers 0.9.17 served from /p.tgz with these bytes (or route) and this signature.
  void offer(const std::string& package, const std::string& signature, json::Object route = {}) {
    const fs::path file = dir / "p.tgz";
    vesk::testing::write_file(file, package);
    if (!route.contains("repeat")) route.set("body_file", json::Value(file.string()));
    server.route("/p.tgz", json::Value(std::move(route)));
    service.finish_update_check(
        FoundRelease{"0.9.17", std::nullopt, std::nullopt, server.base() + "/p.tgz", signature},
        PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}, "t");
    sent.clear();
  }
  // The command's failure message, or "" when it succeeded; `err` gets standard error.
  std::string install(std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    std::string message;
    try {
      install_update(service, context);
    } catch (const ipc::AppError& e) {
      EXPECT_EQ(e.kind(), ipc::IpcErrorKind::Update);
      message = e.message();
    }
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return message;
  }
};

TEST_F(InstallFixture, AGoodPackageIsInstalledBesideTheRunningVersion) {
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed);
    fs::remove_all(root / "versions" / "0.9.17");
    fs::remove(root / "current");
    fs::create_directory_symlink("versions/0.9.16", root / "current");
    const std::string package = make_package(good_entries());
    offer(package, signer.sign(package, kSigned017, prehashed));
    ASSERT_EQ(install(), "");
    EXPECT_EQ(service.update_status_snapshot().phase, UpdatePhase(PhaseReadyToRestart{"0.9.17"}));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().phase, UpdatePhase(PhaseDownloading{"0.9.17", std::nullopt}));
    EXPECT_EQ(sent.back(), service.update_status_snapshot());
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.9.17");
    EXPECT_EQ(vesk::testing::read_file(root / "current" / "bin" / "vesk_ide"),
              "#!/bin/sh\necho new\n");
    struct stat st {};
    ASSERT_EQ(::stat((root / "current" / "bin" / "vesk_ide").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the set-id bit is dropped
    EXPECT_EQ(fs::read_symlink(root / "versions" / "0.9.17" / "lib" / "libvesk_app.so.1"),
              "libvesk_app.so");
    std::set<std::string> versions;
    for (const auto& entry : fs::directory_iterator(root / "versions"))
      versions.insert(entry.path().filename());
    EXPECT_EQ(versions, (std::set<std::string>{"0.9.16", "0.9.17"}));
    EXPECT_EQ(install(), std::string(kNoUpdateToInstall));
  }
}

TEST_F(InstallFixture, RefusedPackagesLeaveTheFolderAsItWas) {
  const std::string good = make_package(good_entries());
  std::string changed = good;
  changed[changed.size() / 2] ^= 0x01;
  Signer stranger;
  const std::string no_program =
      make_package({{"vesk-0.9.17/lib/x", PackageEntry::File, "x", 0644}});
  std::vector<PackageEntry> crowded = good_entries();
  for (int i = 0; i < 20'000; ++i)
    crowded.push_back({"vesk-0.9.17/many/" + std::to_string(i), PackageEntry::File});
  struct Row {
    std::string name;
    std::string package;
    std::string signature;  // empty: signed by the key for 0.9.17
    std::string route;      // extra route members
    std::string failure;    // part of the failure's text
  };
  const std::vector<Row> rows = {
      {"another key", good, stranger.sign(good, kSigned017), "", "another key"},
      {"a byte changed", changed, signer.sign(good, kSigned017), "", "does not match"},
      {"cut-off body", good, "", R"({"content_length":100000})", "broke off"},
      {"404", good, "", R"({"status":404})", "Download request failed with status: 404 Not Found"},
      {"408", good, "", R"({"status":408})", "status: 408 Request Timeout"},
      {"451", good, "", R"({"status":451})", "status: 451 Unavailable For Legal Reasons"},
      {"a code without a phrase", good, "", R"({"status":599})", "status: 599"},
      {"over 256 MiB", "", "", R"({"repeat":{"byte":"x","count":268435457}})",
       "larger than 256 MiB"},
      {"wrong magic", "PK\x03\x04 not a tar", "", "", "invalid updater binary format"},
      {"no bin/vesk_ide", no_program, "", "",
       "binary for the current target not found in the archive"},
      {"../x",
       make_package(with(good_entries(), {"vesk-0.9.17/../x", PackageEntry::File, "x", 0644})), "",
       "", "leaves its folder"},
      {"/etc/x", make_package(with(good_entries(), {"/etc/x", PackageEntry::File, "x", 0644})), "",
       "", "absolute name"},
      {"a link out",
       make_package(
           with(good_entries(), {"vesk-0.9.17/bin/out", PackageEntry::Link, "../../..", 0777})),
       "", "", "points outside"},
      {"an absolute link",
       make_package(with(good_entries(), {"vesk-0.9.17/etc", PackageEntry::Link, "/etc", 0777})),
       "", "", "points outside"},
      {"a hard link",
       make_package(with(good_entries(), {"vesk-0.9.17/bin/h", PackageEntry::HardLink,
                                          "vesk-0.9.17/bin/vesk_ide"})),
       "", "", "hard link"},
      {"a device",
       make_package(with(good_entries(), {"vesk-0.9.17/null", PackageEntry::Device, "", 0666})), "",
       "", "special file"},
      {"signed for 0.9.18", good, signer.sign(good, "timestamp:1\tfile:p.tgz\tversion:0.9.18"), "",
       "The update was signed for version 0.9.18 but the update endpoint announced version "
       "0.9.17."},
      {"over 20,000 entries", make_package(crowded), "", "", "more than 20,000 entries"},
      {"no signed version", good, signer.sign(good, "timestamp:1\tfile:p.tgz"), "",
       "does not name the version"},
  };
  const auto before = testing::tree_of(root);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string signature =
        row.signature.empty() ? signer.sign(row.package, kSigned017) : row.signature;
    offer(row.package, signature,
          row.route.empty() ? json::Object{} : json::parse(row.route).as_object());
    std::string err;
    const std::string message = install(&err);
    EXPECT_TRUE(message.starts_with("the update could not be installed: ")) << message;
    EXPECT_NE(message.find(row.failure), std::string::npos) << message;
    EXPECT_TRUE(err.starts_with("vesk: update install failed: ")) << err;
    EXPECT_EQ(service.update_status_snapshot().phase, UpdatePhase(PhaseFailed{}));
    EXPECT_EQ(sent.back().phase, UpdatePhase(PhaseFailed{}));
    EXPECT_EQ(testing::tree_of(root), before);
    EXPECT_EQ(install(), std::string(kNoUpdateToInstall));
  }
}

TEST_F(InstallFixture, ProgressIsSentOncePerWholePercent) {
  std::string bytes(1000, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
  offer(bytes, signer.sign(bytes, kSigned017), json::parse(R"({"pace_ms":1})").as_object());
  EXPECT_NE(install().find("invalid updater binary format"), std::string::npos);
  std::vector<std::optional<uint8_t>> percents;
  for (const UpdateStatus& s : sent) {
    if (const auto* d = std::get_if<PhaseDownloading>(&s.phase)) percents.push_back(d->percent);
  }
  // Null at the start, then each whole percent once, rising to 100. The body comes a byte at a
  // time, but a loaded machine may hand several bytes over in one piece, so percents can be
  // skipped.
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents[0], std::nullopt);
  for (size_t i = 2; i < percents.size(); ++i) {
    ASSERT_TRUE(percents[i - 1].has_value() && percents[i].has_value());
    EXPECT_LT(*percents[i - 1], *percents[i]);
  }
  EXPECT_EQ(percents.back(), std::optional<uint8_t>(100));
  EXPECT_GT(percents.size(), 10u);
}

TEST_F(InstallFixture, ADownloadWithoutALengthReportsNoProgress) {
  const std::string package = make_package(good_entries());
  offer(package, signer.sign(package, kSigned017),
        json::parse(R"({"no_length":true})").as_object());
  EXPECT_EQ(install(), "");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].phase, UpdatePhase(PhaseDownloading{"0.9.17", std::nullopt}));
  EXPECT_EQ(sent[1].phase, UpdatePhase(PhaseReadyToRestart{"0.9.17"}));
}

TEST_F(InstallFixture, AFailureQuotingANulIsToldWhole) {
  const std::string url("https://dl.example/p\0q.tgz", 26);
  service.finish_update_check(FoundRelease{"0.9.17", std::nullopt, std::nullopt, url, "c2ln"},
                              PhaseAvailable{"0.9.17", std::nullopt, std::nullopt}, "t");
  std::string err;
  const std::string message = install(&err);
  EXPECT_NE(message.find(url), std::string::npos) << message;
  EXPECT_NE(err.find(url + " is refused"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\n"));
}

TEST_F(InstallFixture, OnlyAFoundReleaseCanBeInstalled) {
  service.finish_update_check(std::nullopt, PhaseUpToDate{}, "t");
  EXPECT_EQ(install(), std::string(kNoUpdateToInstall));
  EXPECT_EQ(service.update_status_snapshot().phase, UpdatePhase(PhaseUpToDate{}));
  UpdateService unsupported("0.9.16", false, nullptr);
  EXPECT_THROW(install_update(unsupported, context), ipc::AppError);
}

}  // namespace
}  // namespace vesk::desktop::updates
