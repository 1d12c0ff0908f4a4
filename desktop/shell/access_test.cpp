#include "desktop/shell/access.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::shell {
namespace {

const std::string kToken(64, 'a');

TEST(AccessPolicy, ChecksHostThenOriginThenToken) {
  AccessPolicy policy(4242, kToken);
  const std::string bearer = "Bearer " + kToken;
  const std::string cookie = "other=1; vesk_token=" + kToken;
  struct Case {
    const char* name;
    RequestHeaders headers;
    Verdict verdict;
  } cases[] = {
      {"bearer", {"127.0.0.1:4242", std::nullopt, bearer, std::nullopt}, Verdict::Allow},
      {"cookie on localhost", {"localhost:4242", "http://localhost:4242", std::nullopt, cookie}, Verdict::Allow},
      {"page origin of the other loopback name", {"127.0.0.1:4242", "http://localhost:4242", bearer, std::nullopt}, Verdict::Allow},
      {"no token", {"127.0.0.1:4242", std::nullopt, std::nullopt, std::nullopt}, Verdict::MissingToken},
      {"wrong token", {"127.0.0.1:4242", std::nullopt, "Bearer " + std::string(64, 'b'), std::nullopt}, Verdict::MissingToken},
      {"token prefix", {"127.0.0.1:4242", std::nullopt, "Bearer " + kToken.substr(1), std::nullopt}, Verdict::MissingToken},
      {"cookie of another name", {"127.0.0.1:4242", std::nullopt, std::nullopt, "vesk_token2=" + kToken}, Verdict::MissingToken},
      {"foreign host", {"evil.example:4242", std::nullopt, bearer, std::nullopt}, Verdict::ForeignHost},
      {"other port", {"127.0.0.1:4243", std::nullopt, bearer, std::nullopt}, Verdict::ForeignHost},
      {"foreign host before token", {"evil.example", std::nullopt, std::nullopt, std::nullopt}, Verdict::ForeignHost},
      {"foreign origin", {"127.0.0.1:4242", "http://evil.example", bearer, std::nullopt}, Verdict::ForeignOrigin},
      {"https origin", {"127.0.0.1:4242", "https://127.0.0.1:4242", bearer, std::nullopt}, Verdict::ForeignOrigin},
      {"null origin", {"127.0.0.1:4242", "null", cookie, std::nullopt}, Verdict::ForeignOrigin},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.check(c.headers), c.verdict) << c.name;
  EXPECT_EQ(status_of(Verdict::MissingToken), 401u);
  EXPECT_EQ(status_of(Verdict::ForeignHost), 421u);
  EXPECT_EQ(status_of(Verdict::ForeignOrigin), 403u);
}

TEST(AccessPolicy, FirstOpenRedirectDropsOnlyTheRightToken) {
  AccessPolicy policy(1, kToken);
  EXPECT_EQ(policy.first_open_redirect("/?token=" + kToken), "/");
  EXPECT_EQ(policy.first_open_redirect("/?window=browser&token=" + kToken + "&page=7"), "/?window=browser&page=7");
  EXPECT_EQ(policy.first_open_redirect("/?token=nope"), std::nullopt);
  EXPECT_EQ(policy.first_open_redirect("/"), std::nullopt);
  EXPECT_EQ(policy.cookie_header(), "vesk_token=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(AccessPolicy, TokensAreFreshHex) {
  std::string a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vesk::desktop::shell
