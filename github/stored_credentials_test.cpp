#include "github/stored_credentials.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.hpp"

namespace vesk::github {
namespace {

namespace json = vesk::core::json;

bool reads(const std::string& text) {
  try {
    read_secret(text);
    return true;
  } catch (const SecretReadError& e) {
    EXPECT_STREQ(e.what(), kUnreadableSecret);
    return false;
  }
}

TEST(StoredCredentials, ReadByKindAnywhereAndWriteEveryKey) {
  const auto minimal = read_secret("{\"kind\":\"github\",\"client_id\":\"Iv1.x\",\"access_token\":\"ghu_secret\"}");
  EXPECT_EQ(json::to_string(minimal),
            "{\"kind\":\"github\",\"client_id\":\"Iv1.x\",\"access_token\":\"ghu_secret\",\"refresh_token\":null,"
            "\"refresh_expires_at\":null,\"expires_at\":null}");
  const auto kind_last = read_secret("{\"client_id\":\"Iv1.x\",\"access_token\":\"ghu_secret\",\"kind\":\"github\"}");
  EXPECT_EQ(std::get<GitHubUserSecret>(kind_last), std::get<GitHubUserSecret>(minimal));

  const auto official = read_secret("{\"kind\":\"githubofficial\",\"origin\":\"https://b/\",\"token\":\"t\",\"x\":1}");
  EXPECT_EQ(json::to_string(official), "{\"kind\":\"githubofficial\",\"origin\":\"https://b/\",\"token\":\"t\"}");
  const auto mcp = read_secret(
      "{\"kind\":\"officialmcp\",\"grant\":{\"client_id\":\"c\",\"access_token\":\"a\",\"app\":"
      "\"sentry\",\"x\":1}}");
  EXPECT_EQ(json::to_string(mcp),
            "{\"kind\":\"officialmcp\",\"grant\":{\"app\":\"sentry\",\"access_token\":\"a\","
            "\"expires_at\":null,"
            "\"client_id\":\"c\",\"refresh_token\":null}}");

  struct Case {
    std::string text;
    bool ok;
  };
  const std::string base = "\"client_id\":\"c\",\"access_token\":\"a\"";
  for (const Case& c : std::vector<Case>{
           {"{\"kind\":\"GITHUB\"," + base + "}", false},
           {"{" + base + "}", false},
           {"{\"kind\":\"github\",\"kind\":\"github\"," + base + "}", false},
           {"{\"kind\":1," + base + "}", false},
           {"{\"kind\":\"github\"," + base + ",\"expires_at\":-5}", true},
           {"{\"kind\":\"github\"," + base + ",\"expires_at\":9223372036854775807}", true},
           {"{\"kind\":\"github\"," + base + ",\"expires_at\":9223372036854775808}", false},
           {"{\"kind\":\"github\"," + base + ",\"expires_at\":1.5}", false},
           {"{\"kind\":\"github\"," + base + ",\"expires_at\":\"5\"}", false},
           {"{\"kind\":\"github\",\"client_id\":\"c\",\"access_token\":null}", false},
           {"{\"kind\":\"githubofficial\",\"token\":\"t\"}", false},
           {"{\"kind\":\"officialmcp\",\"grant\":{\"app\":\"github\"," + base + "}}", false},
           {"{\"kind\":\"officialmcp\",\"grant\":{\"app\":\"linear\",\"access_token\":\"a\"}}",
            false},
           {"{\"kind\":\"officialmcp\",\"grant\":{\"app\":\"linear\"," + base +
                ",\"expires_at\":\"5\"}}",
            false},
           {"{\"kind\":\"officialmcp\",\"grant\":{\"app\":\"linear\"," + base +
                ",\"expires_at\":5}}",
            true},
           // The array form: the optional values need their elements, null for none.
           {R"(["github","c","a",null,null,null])", true},
           {R"(["github","c","a"])", false},
       }) {
    EXPECT_EQ(reads(c.text), c.ok) << c.text;
  }
  // The failure never quotes the stored value.
  try {
    read_secret("{\"kind\":\"github\",\"client_id\":\"c\",\"access_token\":7,\"refresh_token\":\"ghr_topsecret\"}");
  } catch (const SecretReadError& e) {
    EXPECT_EQ(std::string(e.what()).find("topsecret"), std::string::npos);
  }
}

// The reader's own failure (which read_secret replaces with its fixed sentence) names the
// variant by its own name.
TEST(StoredCredentials, AReadingFailureNamesTheVariant) {
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"(["github"])", "struct variant Secret::Github"},
           {R"(["officialmcp"])", "struct variant Secret::OfficialMcp"},
           {R"(["githubofficial"])", "struct variant Secret::GithubOfficial"},
       }) {
    try {
      json::from_str<Secret>(text);
      ADD_FAILURE() << text;
    } catch (const json::Error& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

TEST(StoredCredentials, RenewalRule) {
  const int64_t now = 1'000'000;
  struct Case {
    std::optional<int64_t> expires_at;
    std::optional<std::string> refresh_token;
    std::optional<int64_t> refresh_expires_at;
    std::string outcome;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, std::nullopt, std::nullopt, "use"},
           {now + 31, "r", std::nullopt, "use"},
           {now + 30, "r", std::nullopt, "renew"},
           {-5, "r", now + 1, "renew"},
           {now + 30, std::nullopt, std::nullopt, kConnectionExpired},
           {now + 30, "r", now, kConnectionExpired},
       }) {
    GitHubUserSecret s{"c", "a", c.refresh_token, c.refresh_expires_at, c.expires_at};
    std::string got;
    try {
      got = github_credential_renewal(s, now) == Renewal::Renew ? "renew" : "use";
    } catch (const std::runtime_error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.outcome) << c.expires_at.value_or(0);
  }
  const auto renewed = make_github_credential("c", "a", "r", 28'800, UINT64_MAX, now);
  EXPECT_EQ(renewed.expires_at, now + 28'800);
  EXPECT_EQ(renewed.refresh_expires_at, INT64_MAX);
  EXPECT_EQ(make_github_credential("c", "a", "r", INT64_MAX - 5, std::nullopt, now).expires_at, INT64_MAX);
  EXPECT_EQ(make_github_credential("c", "a", "r", std::nullopt, std::nullopt, now).refresh_expires_at, std::nullopt);
}

}  // namespace
}  // namespace vesk::github
