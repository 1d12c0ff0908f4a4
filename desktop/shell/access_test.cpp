#include "desktop/shell/access.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::shell {
namespace {

const std::string kToken(64, 'a');

TEST(AccessPolicy, ChecksHostThenOriginThenTokenExceptForThePageAssets) {
  AccessPolicy policy(4242, kToken);
  const std::string bearer = "Bearer " + kToken;
  const std::string entry = "vesk.v1, vesk-token." + kToken;
  const std::string host = "127.0.0.1:4242";
  // The headers are views: every text they name lives here.
  const std::string entry_first = "vesk-token." + kToken + ",vesk.v1";
  const std::string wrong_entry = "vesk.v1, vesk-token." + std::string(64, 'b');
  const std::string prefix_entry = "vesk-token." + kToken.substr(1);
  const std::string wrong_bearer = "Bearer " + std::string(64, 'b');
  const std::string prefix_bearer = "Bearer " + kToken.substr(1);
  const auto none = std::nullopt;
  struct Case {
    const char* name;
    RequestHeaders headers;
    Resource resource;
    Verdict verdict;
  } cases[] = {
      {"asset without token", {host, none, none, none}, Resource::PageAsset, Verdict::Allow},
      {"asset with a wrong token", {host, none, "Bearer nope", none}, Resource::PageAsset, Verdict::Allow},
      {"asset on localhost from its page", {"localhost:4242", "http://localhost:4242", none, none}, Resource::PageAsset, Verdict::Allow},
      {"asset with a foreign host", {"evil.example:4242", none, none, none}, Resource::PageAsset, Verdict::ForeignHost},
      {"asset with a foreign origin", {host, "http://evil.example", none, none}, Resource::PageAsset, Verdict::ForeignOrigin},
      {"bearer", {host, none, bearer, none}, Resource::Other, Verdict::Allow},
      {"bearer on the socket", {host, none, bearer, none}, Resource::Socket, Verdict::Allow},
      {"protocol entry on the socket", {host, "http://127.0.0.1:4242", none, entry}, Resource::Socket, Verdict::Allow},
      {"protocol entry first", {host, none, none, entry_first}, Resource::Socket, Verdict::Allow},
      {"page origin of the other loopback name", {host, "http://localhost:4242", bearer, none}, Resource::Other, Verdict::Allow},
      {"protocol entry off the socket", {host, none, none, entry}, Resource::Other, Verdict::MissingToken},
      {"no token", {host, none, none, none}, Resource::Other, Verdict::MissingToken},
      {"socket without token", {host, none, none, "vesk.v1"}, Resource::Socket, Verdict::MissingToken},
      {"wrong protocol entry", {host, none, none, wrong_entry}, Resource::Socket, Verdict::MissingToken},
      {"protocol entry of a token prefix", {host, none, none, prefix_entry}, Resource::Socket, Verdict::MissingToken},
      {"token as a bare protocol entry", {host, none, none, kToken}, Resource::Socket, Verdict::MissingToken},
      {"wrong token", {host, none, wrong_bearer, none}, Resource::Other, Verdict::MissingToken},
      {"token prefix", {host, none, prefix_bearer, none}, Resource::Other, Verdict::MissingToken},
      {"foreign host", {"evil.example:4242", none, bearer, none}, Resource::Other, Verdict::ForeignHost},
      {"other port", {"127.0.0.1:4243", none, bearer, none}, Resource::Socket, Verdict::ForeignHost},
      {"foreign host before token", {"evil.example", none, none, none}, Resource::Other, Verdict::ForeignHost},
      {"foreign origin", {host, "http://evil.example", bearer, none}, Resource::Socket, Verdict::ForeignOrigin},
      {"https origin", {host, "https://127.0.0.1:4242", bearer, none}, Resource::Other, Verdict::ForeignOrigin},
      {"null origin", {host, "null", none, entry}, Resource::Socket, Verdict::ForeignOrigin},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.check(c.headers, c.resource), c.verdict) << c.name;
  EXPECT_EQ(status_of(Verdict::MissingToken), 401u);
  EXPECT_EQ(status_of(Verdict::ForeignHost), 421u);
  EXPECT_EQ(status_of(Verdict::ForeignOrigin), 403u);
}

TEST(AccessPolicy, AnswersTheBridgeProtocolOnlyWhenOffered) {
  auto answer = [](std::optional<std::string_view> offered) { return answered_protocol({"127.0.0.1:1", std::nullopt, std::nullopt, offered}); };
  EXPECT_EQ(answer("vesk.v1, vesk-token." + kToken), "vesk.v1");
  EXPECT_EQ(answer("vesk-token.x,  vesk.v1 "), "vesk.v1");
  EXPECT_EQ(answer("vesk-token." + kToken), std::nullopt);
  EXPECT_EQ(answer("vesk.v2"), std::nullopt);
  EXPECT_EQ(answer(std::nullopt), std::nullopt);
}

TEST(AccessPolicy, ThePageAddressCarriesTheTokenInItsFragment) {
  EXPECT_EQ(page_address("http://127.0.0.1:4242", kToken), "http://127.0.0.1:4242/#token=" + kToken);
}

TEST(AccessPolicy, TokensAreFreshHex) {
  std::string a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vesk::desktop::shell
