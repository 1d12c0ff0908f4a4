// The Teb key file and its commands through the dispatcher: what is stored, how it is read back,
// its modes, and that no answer ever carries the key.
#include "desktop/bots/conversations/decision_key.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/bots/conversations/decision_commands.hpp"
#include "desktop/bots/conversations/decision_model.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::read_file;
using vesk::testing::write_file;

constexpr const char* kInvalid = "the key is empty, has spaces, or is longer than 512 characters";

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

core::secrets::Sealer::Key key_of(unsigned char fill) {
  core::secrets::Sealer::Key key{};
  key.fill(fill);
  return key;
}

class DecisionKey : public ::testing::Test {
 protected:
  fs::path root() const { return home_ / "bots"; }
  fs::path key_file() const { return decision_key_path(root()); }
  std::optional<std::string> read() const { return read_decision_key(key_file(), *sealer_); }
  void save(std::string_view key) const { store_decision_key(key_file(), *sealer_, key); }

  vesk::testing::TempDir home_;
  std::shared_ptr<core::secrets::Sealer> sealer_ =
      std::make_shared<core::secrets::Sealer>(key_of(5));
};

TEST_F(DecisionKey, SavesTheTrimmedKeyPrivatelyAndRefusesBadOnes) {
  save("  abc-123\n");
  EXPECT_EQ(key_file(), root() / "teb.key");
  EXPECT_TRUE(read_file(key_file()).starts_with("vesk-sealed:v1:"));
  EXPECT_EQ(read_file(key_file()).find("abc-123"), std::string::npos);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(root()), 0700u);
  EXPECT_EQ(read(), "abc-123");

  save(repeated("a", 512));
  save(repeated("é", 512));  // 1,024 bytes, 512 characters
  EXPECT_EQ(read(), repeated("é", 512));
  for (const std::string& bad : {std::string(""), std::string(" \n "), std::string("ab cd"),
                                 std::string("ab\tcd"), std::string("ab\u00a0cd"),
                                 std::string("ab\x01"
                                             "cd"),
                                 repeated("a", 513)}) {
    try {
      save(bad);
      ADD_FAILURE() << "saved " << bad;
    } catch (const BotError& e) {
      EXPECT_EQ(e.kind(), BotError::Kind::InvalidKey);
      EXPECT_STREQ(e.what(), kInvalid);
    }
  }
  EXPECT_EQ(read(), repeated("é", 512));
}

TEST_F(DecisionKey, ReadsNoKeyFromBlankUnreadableOrLinkedFiles) {
  EXPECT_EQ(read(), std::nullopt);
  fs::create_directories(root());
  write_file(key_file(), " \n\t\n");
  EXPECT_EQ(read(), std::nullopt);
  write_file(key_file(), "\xff\xfe");
  EXPECT_EQ(read(), std::nullopt);

  // A link is neither read nor written through: the file it points at stays as it was.
  fs::remove(key_file());
  write_file(home_ / "elsewhere", "planted");
  fs::create_symlink(home_ / "elsewhere", key_file());
  EXPECT_EQ(read(), std::nullopt);
  save("mine");
  EXPECT_EQ(read_file(home_ / "elsewhere"), "planted");
  EXPECT_EQ(read(), "mine");
}

TEST_F(DecisionKey, APlainKeyReadsAndIsSealedAtStartAndAForeignSealReadsAsNone) {
  fs::create_directories(root());
  // Read whole, however much white space a hand-edited file frames it with.
  write_file(key_file(), std::string(70'000, ' ') + "plain-key-1" + std::string(70'000, '\n'));
  EXPECT_EQ(read(), "plain-key-1");
  write_file(key_file(), " plain-key-1\n");
  EXPECT_EQ(read(), "plain-key-1");
  seal_plain_decision_key(key_file(), *sealer_);
  const std::string sealed = read_file(key_file());
  EXPECT_TRUE(sealed.starts_with("vesk-sealed:v1:"));
  EXPECT_EQ(sealed.find("plain-key-1"), std::string::npos);
  EXPECT_EQ(read(), "plain-key-1");
  seal_plain_decision_key(key_file(), *sealer_);
  EXPECT_EQ(read_file(key_file()), sealed);
  EXPECT_EQ(read_decision_key(key_file(), core::secrets::Sealer(key_of(6))), std::nullopt);
  // Nothing to seal: no file is made.
  fs::remove(key_file());
  seal_plain_decision_key(key_file(), *sealer_);
  EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(DecisionKey, CommandsReportOnlyWhetherAKeyIsSaved) {
  ipc::CommandTable table;
  register_decision_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  harness.manage(std::make_shared<BotsRoot>(bots_root_of(home_.path())));
  harness.manage(sealer_);
  TebSettings settings;
  settings.key_file = key_file();
  settings.sealer = sealer_;
  settings.enabled = [] { return true; };
  harness.manage(std::make_shared<TebDecider>(std::move(settings)));

  ipc::testing::expect_command_cases(
      harness,
      {
          {"nothing saved", "bots_teb_status", "{}", true, R"({"configured":false})", ""},
          {"clear without a key", "bots_teb_clear_key", "{}", true, R"({"configured":false})", ""},
          {"test without a key", "bots_teb_test", "{}", true,
           R"({"ok":false,"latencyMs":0,"reason":"no key saved"})", ""},
          {"spaces inside", "bots_teb_save_key", R"({"key":"a b"})", false,
           std::string("{\"kind\":\"invalidBot\",\"message\":\"") + kInvalid + "\"}", ""},
          {"saved", "bots_teb_save_key", R"({"key":" secret-key-1 \n"})", true,
           R"({"configured":true})", ""},
          {"status", "bots_teb_status", "{}", true, R"({"configured":true})", ""},
          {"no address yet", "bots_teb_test", "{}", true,
           R"({"ok":false,"latencyMs":0,"reason":"unreachable"})", ""},
          {"cleared", "bots_teb_clear_key", "{}", true, R"({"configured":false})", ""},
          {"missing key argument", "bots_teb_save_key", "{}", false, "", ""},
      });
  EXPECT_FALSE(fs::exists(key_file()));
}

}  // namespace
}  // namespace vesk::desktop::bots
