#include "desktop/bots/engines/chatgpt_credentials.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::read_file;
using vesk::testing::write_file;

core::secrets::Sealer sealer_of(unsigned char fill) {
  core::secrets::Sealer::Key key{};
  key.fill(fill);
  return core::secrets::Sealer(key);
}

Session session_of(std::string refresh) {
  return Session{"user-1",
                 "a@example.test",
                 "id-token-1",
                 "access-token-1",
                 std::move(refresh),
                 1'700'000'000,
                 "openid chatgpt.tokens.use.direct",
                 std::nullopt};
}

class ChatGptCredentials : public ::testing::Test {
 protected:
  fs::path path() const { return chatgpt_credentials_path(home_ / "bots"); }
  vesk::testing::TempDir home_;
  core::secrets::Sealer sealer_ = sealer_of(9);
};

TEST_F(ChatGptCredentials, SavesTokensSealedInAPrivateFileAndReadsThemBack) {
  Credentials credentials{"client_1",
                          "urn:uuid:1",
                          Identity{"user-1", std::nullopt},
                          true,
                          session_of("refresh-token-1"),
                          PendingRefresh{session_of("refresh-token-2"), 1'699'999'999}};
  credentials.pending_refresh->session.earliest_refresh_at = 1'700'000'100;
  save_chatgpt_credentials(path(), sealer_, credentials);
  EXPECT_EQ(path().filename(), "chatgpt.json");
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string text = read_file(path());
  for (const char* secret :
       {"id-token-1", "access-token-1", "refresh-token-1", "refresh-token-2"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  EXPECT_TRUE(text.starts_with(
      R"({"clientId":"client_1","hostId":"urn:uuid:1","account":{"subject":"user-1","email":null},"planConsentMissing":true,"session":{"subject":"user-1","email":"a@example.test","idToken":"vesk-sealed:v1:)"))
      << text;
  EXPECT_NE(text.find(R"("earliestRefreshAt":1700000100},"receivedAt":1699999999}})"),
            std::string::npos);
  EXPECT_EQ(load_chatgpt_credentials(path(), sealer_), credentials);

  // Another user's key, or one changed byte of a seal, makes the file unreadable.
  EXPECT_EQ(load_chatgpt_credentials(path(), sealer_of(10)), std::nullopt);
  std::string changed = text;
  const size_t at = changed.find("vesk-sealed:v1:") + 20;
  changed[at] = changed[at] == 'A' ? 'B' : 'A';
  write_file(path(), changed);
  EXPECT_EQ(load_chatgpt_credentials(path(), sealer_), std::nullopt);
}

TEST_F(ChatGptCredentials, ReadsTheRecordByItsRules) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"only ids", R"({"clientId":"","hostId":"urn:uuid:1"})", true},
      {"nulls and unknown keys",
       R"({"clientId":"","hostId":"h","account":null,"session":null,"pendingRefresh":null,"x":[1]})",
       true},
      {"no hostId", R"({"clientId":""})", false},
      {"clientId twice", R"({"clientId":"","clientId":"","hostId":"h"})", false},
      {"pending without receivedAt",
       R"({"clientId":"","hostId":"h","pendingRefresh":{"session":{"subject":"s","email":null,"idToken":"i","accessToken":"a","refreshToken":"r","expiresAt":1,"scope":""}}})",
       false},
      {"not JSON", "{", false},
      // The file holds one object; an array of the values is refused.
      {"array", R"(["","h",null,false,null,null])", false},
      {"account as an array", R"({"clientId":"","hostId":"h","account":["s",null]})", false},
  };
  for (const Case& c : cases) {
    fs::create_directories(path().parent_path());
    write_file(path(), c.text);
    const std::optional<Credentials> read = load_chatgpt_credentials(path(), sealer_);
    EXPECT_EQ(read.has_value(), c.reads) << c.name;
    if (read && std::string(c.name) == "only ids") {
      EXPECT_EQ(*read,
                (Credentials{"", "urn:uuid:1", std::nullopt, false, std::nullopt, std::nullopt}));
    }
  }
  fs::remove(path());
  EXPECT_EQ(load_chatgpt_credentials(path(), sealer_), std::nullopt);
}

TEST_F(ChatGptCredentials, PlainTokensReadAndAreSealedAtTheNextSave) {
  fs::create_directories(path().parent_path());
  write_file(path(),
             R"({"clientId":"c","hostId":"h","session":{"subject":"s","email":null,)"
             R"("idToken":"plain-id","accessToken":"plain-access","refreshToken":"plain-refresh",)"
             R"("expiresAt":5,"scope":"openid"}})");
  const std::optional<Credentials> read = load_chatgpt_credentials(path(), sealer_);
  ASSERT_TRUE(read && read->session);
  EXPECT_EQ(read->session->refresh_token, "plain-refresh");
  save_chatgpt_credentials(path(), sealer_, *read);
  EXPECT_EQ(read_file(path()).find("plain-"), std::string::npos);
  EXPECT_EQ(load_chatgpt_credentials(path(), sealer_), read);

  // The file is read whole, past a megabyte too.
  write_file(path(), R"({"clientId":"c","hostId":"h")" + std::string(2 << 20, ' ') + "}");
  const std::optional<Credentials> large = load_chatgpt_credentials(path(), sealer_);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->client_id, "c");
}

TEST(ChatGptCredentialsRules, ForgettingKeepsTheAccountAndClientIdsFollowTheirRule) {
  Credentials credentials{
      "c", "h", std::nullopt, true, session_of("r"), PendingRefresh{session_of("r2"), 1}};
  forget_chatgpt_session(credentials);
  EXPECT_EQ(credentials, (Credentials{"c", "h", Identity{"user-1", "a@example.test"}, true,
                                      std::nullopt, std::nullopt}));
  EXPECT_TRUE(valid_client_id("app_Ab-9"));
  EXPECT_TRUE(valid_client_id(std::string(200, 'a')));
  for (const std::string& bad :
       {std::string(), std::string(201, 'a'), std::string("dynamic_agent_client"),
        std::string("a b"), std::string("a.b")}) {
    EXPECT_FALSE(valid_client_id(bad)) << bad;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
