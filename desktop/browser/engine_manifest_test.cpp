#include "desktop/browser/engine_manifest.hpp"

#include <gtest/gtest.h>

#include "desktop/browser/engine_install_error.hpp"
#include "desktop/shell/app_configuration.hpp"
#include "testing/hostile_git.hpp"
#include "testing/update_fixture.hpp"

namespace vesk::desktop::browser {
namespace {
using Kind = EngineInstallError::Kind;

// The message of the EngineInstallError `body` throws, or "" when it throws none.
template <class F>
std::string failure(F body, Kind expected) {
  try {
    body();
  } catch (const EngineInstallError& e) {
    EXPECT_EQ(e.kind_of(), expected) << e.what();
    return e.what();
  }
  return "";
}

const std::string kHex(64, 'a');

EngineManifest good_manifest() {
  return {"1.2.0", 3, "linux-x64", "120.0", "engine.tar.gz", kHex, 20};
}

// The signature guards what the manifest says, so the person's address is taken as given.
TEST(EngineManifest, TheAddressIsTheEnvironmentsUnchangedWhenItIsText) {
  const std::string built_in =
      "https://updates.vesk.dev/engine/browser-engine-manifest-linux-x64.json";
  EXPECT_EQ(manifest_url(std::nullopt), built_in);
  EXPECT_EQ(manifest_url("\xff/m.json"), built_in);
  for (const char* given : {"", "http://127.0.0.1:9/m.json", "https://example.com/m.json",
                            "http://example.com/m.json", "file:///etc/passwd"}) {
    EXPECT_EQ(manifest_url(given), given);
  }
}

TEST(EngineManifest, FieldChecksGoInOrder) {
  struct Row {
    const char* what;
    void (*change)(EngineManifest&);
    Kind kind;
    std::string message;
  };
  const std::string malformed =
      "the engine manifest is not usable: the version, checksum or size is malformed";
  const Row rows[] = {
      {"platform",
       [](EngineManifest& m) {
         m.platform = "windows-x64";
         m.protocol = 4;
       },
       Kind::WrongPlatform, "this engine is built for windows-x64, and this computer is linux-x64"},
      {"protocol",
       [](EngineManifest& m) {
         m.protocol = 4;
         m.size = 0;
       },
       Kind::WrongProtocol,
       "the published engine speaks protocol 4 and this Vesk speaks 3; update Vesk to get an "
       "engine it can use"},
      {"space in version", [](EngineManifest& m) { m.version = "1 2"; }, Kind::ManifestUnusable,
       malformed},
      {"empty version", [](EngineManifest& m) { m.version = ""; }, Kind::ManifestUnusable,
       malformed},
      {"63 digits", [](EngineManifest& m) { m.sha256.pop_back(); }, Kind::ManifestUnusable,
       malformed},
      {"65 digits", [](EngineManifest& m) { m.sha256 += "a"; }, Kind::ManifestUnusable, malformed},
      {"letter g", [](EngineManifest& m) { m.sha256[3] = 'g'; }, Kind::ManifestUnusable, malformed},
      {"size 0", [](EngineManifest& m) { m.size = 0; }, Kind::ManifestUnusable, malformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EngineManifest manifest = good_manifest();
    row.change(manifest);
    EXPECT_EQ(failure([&] { check_manifest_fields(manifest, 3); }, row.kind), row.message);
  }
  EngineManifest upper = good_manifest();
  upper.sha256 = std::string(64, 'F');
  upper.version = "1.2.0-rc_1";
  EXPECT_EQ(failure([&] { check_manifest_fields(upper, 3); }, Kind::ManifestUnusable), "");
}

TEST(EngineManifest, ReadingNeedsEverySevenMembersOnce) {
  const std::string body = R"("version":"1.2.0","protocol":3,"platform":"linux-x64","cef":"120",)"
                           R"("archive":"a.tgz","sha256":")" +
                           kHex + R"(","size":20)";
  const EngineManifest read = parse_engine_manifest("{" + body + R"(,"extra":[1]})" + "\n ");
  EXPECT_EQ(read.size, 20u);
  EXPECT_EQ(read.cef, "120");
  EXPECT_EQ(parse_engine_manifest(R"(["1.2.0",3,"linux-x64","120","a.tgz",")" + kHex + R"(",20])")
                .archive,
            "a.tgz");
  struct Row {
    const char* what;
    std::string text;
  };
  std::string without_cef = body;
  without_cef.erase(without_cef.find(R"("cef":"120",)"), 12);
  const Row rows[] = {
      {"no cef", "{" + without_cef + "}"},
      {"twice", "{" + body + R"(,"size":21})"},
      {"trailing", "{" + body + "} x"},
      {"wrong type", "{" + body + R"(,"protocol":"3"})"},
      {"not JSON", "manifest"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(failure([&] { parse_engine_manifest(row.text); }, Kind::ManifestUnusable)
                    .starts_with("the engine manifest is not usable: "));
  }
}

TEST(EngineManifest, ArchiveAddressesResolveNextToTheManifest) {
  EngineManifest manifest = good_manifest();
  EXPECT_EQ(archive_url(manifest, "http://127.0.0.1:5/a/m.json"),
            "http://127.0.0.1:5/a/engine.tar.gz");
  manifest.archive = "../b/e.tgz";
  EXPECT_EQ(archive_url(manifest, "http://127.0.0.1:5/a/m.json"), "http://127.0.0.1:5/b/e.tgz");
  manifest.archive = "https://cdn.example.com/e.tgz";
  EXPECT_EQ(archive_url(manifest, "http://127.0.0.1:5/a/m.json"), "https://cdn.example.com/e.tgz");
  EXPECT_FALSE(
      failure([&] { archive_url(manifest, "not an address"); }, Kind::ManifestUnusable).empty());
  // A NUL does not cut an address short: it is no address at all.
  manifest.archive = std::string("e.tgz\0/other.tgz", 16);
  EXPECT_EQ(failure([&] { archive_url(manifest, "http://127.0.0.1:5/a/m.json"); },
                    Kind::ManifestUnusable),
            "the engine manifest is not usable: Malformed input to a URL function");
}

TEST(EngineManifest, TheSignatureMustBeTheKeysOverTheExactBytes) {
  vesk::testing::Signer signer, stranger;
  const std::string key = signer.public_key_file();
  const std::string manifest = R"({"version":"1.2.0"})";
  const std::string comment = "timestamp:1\tfile:m.json";
  const std::string signature = signer.sign(manifest, comment);
  // White space around the document, a no-break space and U+3000 among it, is ignored.
  for (const std::string& document : {"  " + signature + "\n", "\u00a0" + signature + "\u3000\n"}) {
    EXPECT_EQ(failure([&] { verify_manifest_signature(key, manifest, document); }, Kind::Unsigned),
              "");
  }
  struct Row {
    const char* what;
    std::string manifest, signature, message;
  };
  const std::string lead = "the engine manifest is not signed by Vesk (";
  const Row rows[] = {
      {"a changed byte", manifest + " ", signature, ""},
      {"another key", manifest, stranger.sign(manifest, comment), ""},
      {"legacy form", manifest, signer.sign(manifest, comment, false), ""},
      {"not base64", manifest, "!!!!",
       lead + "the signature is not base64), so nothing was downloaded"},
      {"unpadded", manifest,
       "YWJj"
       "ZA",
       lead + "the signature is not base64), so nothing was downloaded"},
      {"not text", manifest, vesk::testing::base64("\xff\xfe"),
       lead + "the signature is not text), so nothing was downloaded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string message = failure(
        [&] { verify_manifest_signature(key, row.manifest, row.signature); }, Kind::Unsigned);
    if (row.message.empty()) {
      EXPECT_TRUE(message.starts_with(lead)) << message;
    } else {
      EXPECT_EQ(message, row.message);
    }
  }
}

TEST(EngineManifest, TheKeyIsCheckedAsAMinisignKeyAndGivenWithoutItsWhiteSpace) {
  if (!json::from_str<shell::ConfigurationDocument>(shell::configuration_text())
           .plugins.updater.pubkey.empty()) {
    GTEST_SKIP() << "this build carries its own key";
  }
  vesk::testing::Signer signer;
  const std::string manifest = R"({"version":"1.2.0"})";
  const std::string signature = signer.sign(manifest, "timestamp:1\tfile:m.json");
  {
    vesk::testing::ScopedEnv env("VESK_UPDATER_PUBKEY",
                                 "\u00a0" + signer.public_key_file() + "\u3000\n");
    const std::string key = app_updater_public_key();
    EXPECT_EQ(key, signer.public_key_file());
    EXPECT_EQ(failure([&] { verify_manifest_signature(key, manifest, signature); }, Kind::Unsigned),
              "");
  }
  vesk::testing::ScopedEnv env("VESK_UPDATER_PUBKEY", vesk::testing::base64("a key\nit is not\n"));
  EXPECT_EQ(failure([] { app_updater_public_key(); }, Kind::Unsigned),
            "the engine manifest is not signed by Vesk (the public key is not a minisign file), so "
            "nothing was downloaded");
}

}  // namespace
}  // namespace vesk::desktop::browser
