// ID tokens signed at test time with a fresh RSA key, checked against a key set that publishes it.
#include "desktop/bots/engines/id_token.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/bots/engines/id_token_testing.hpp"
#include "github/base64.hpp"

namespace vesk::desktop::bots {
namespace {

using github::base64url_unpadded;
using id_token_testing::RsaSigner;

constexpr std::string_view kIssuer = "https://auth.example.test";
constexpr std::string_view kClient = "app_client-1";
constexpr int64_t kNow = 1'700'000'000;

std::string claims(std::string_view extra = "", std::string_view aud = R"("app_client-1")",
                   int64_t exp = kNow + 1) {
  return std::string(R"({"iss":"https://auth.example.test","aud":)") + std::string(aud) +
         R"(,"sub":"user-1","exp":)" + std::to_string(exp) + R"(,"email":"a@example.test")" +
         std::string(extra) + "}";
}

constexpr std::string_view kHeader = R"({"alg":"RS256","kid":"k1","typ":"JWT"})";

TEST(IdToken, ChecksFormKeySignatureAndClaimsInOrder) {
  const RsaSigner signer;
  const RsaSigner other;
  const RsaSigner short_signer(1024);
  const Jwks keys{{signer.jwk("k1")}};
  const std::string good = signer.token(kHeader, claims(R"(,"nonce":"n-1")"));
  const std::string altered = good.substr(0, good.find('.') + 1) +
                              base64url_unpadded(claims(R"(,"nonce":"n-1","x":1)")) +
                              good.substr(good.rfind('.'));
  Jwk no_modulus = signer.jwk("k1");
  no_modulus.n.reset();
  Jwk bad_modulus = signer.jwk("k1");
  bad_modulus.n = "AQ==";
  Jwk ec = signer.jwk("k1");
  ec.kty = "EC";
  struct Case {
    const char* name;
    std::string token;
    Jwks keys;
    std::optional<std::string> nonce;
    std::string reason;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"good", good, keys, "n-1", ""},
      {"refresh without nonce check", signer.token(kHeader, claims()), keys, std::nullopt, ""},
      {"two segments", "a.b", keys, "n-1", "not a JWT"},
      {"four segments", good + ".x", keys, "n-1", "not a JWT"},
      {"empty header", "." + good.substr(good.find('.') + 1), keys, "n-1", "not JSON"},
      {"padded header", base64url_unpadded(kHeader) + "=" + good.substr(good.find('.')), keys,
       "n-1", "not base64url"},
      {"lower-case alg", signer.token(R"({"alg":"rs256","kid":"k1"})", claims()), keys, "n-1",
       "the signature is not RS256"},
      {"RS512", signer.token(R"({"alg":"RS512","kid":"k1"})", claims()), keys, "n-1",
       "the signature is not RS256"},
      {"no kid", signer.token(R"({"alg":"RS256"})", claims()), keys, "n-1", "no key ID"},
      {"not an RSA key", good, Jwks{{ec}}, "n-1", "no published key matches"},
      {"unknown kid", good, Jwks{{signer.jwk("k2")}}, "n-1", "no published key matches"},
      {"first of two same kids", good, Jwks{{signer.jwk("k1"), other.jwk("k1")}}, "n-1", ""},
      {"first of two, wrong one", good, Jwks{{other.jwk("k1"), signer.jwk("k1")}}, "n-1",
       "the signature does not match"},
      {"no modulus", good, Jwks{{no_modulus}}, "n-1", "the key has no modulus"},
      {"padded modulus", good, Jwks{{bad_modulus}}, "n-1", "the key is not base64url"},
      {"bad signature text", good + "=", keys, "n-1", "the signature is not base64url"},
      {"payload altered", altered, keys, "n-1", "the signature does not match"},
      {"short key", short_signer.token(kHeader, claims()), Jwks{{short_signer.jwk("k1")}},
       std::nullopt, "the signature does not match"},
      {"other issuer",
       signer.token(kHeader, R"({"iss":"https://auth.example.test/","aud":"app_client-1",)"
                             R"("sub":"u","exp":1700000001})"),
       keys, std::nullopt, "the issuer is not OpenAI"},
      {"other client", signer.token(kHeader, claims("", R"("someone")")), keys, std::nullopt,
       "the token is for another client"},
      {"audience list", signer.token(kHeader, claims("", R"(["x","app_client-1"])")), keys,
       std::nullopt, ""},
      {"audience number", signer.token(kHeader, claims("", "7")), keys, std::nullopt, "not JSON"},
      {"expired now", signer.token(kHeader, claims("", R"("app_client-1")", kNow)), keys,
       std::nullopt, "the token has expired"},
      {"no nonce at sign-in", signer.token(kHeader, claims()), keys, "n-1",
       "the nonce does not match"},
      {"other nonce", signer.token(kHeader, claims(R"(,"nonce":"n-2")")), keys, "n-1",
       "the nonce does not match"},
      {"empty subject",
       signer.token(kHeader, R"({"iss":"https://auth.example.test","aud":"app_client-1",)"
                             R"("sub":"","exp":1700000001})"),
       keys, std::nullopt, "no subject"},
      {"no subject claim",
       signer.token(kHeader,
                    R"({"iss":"https://auth.example.test","aud":"app_client-1","exp":1700000001})"),
       keys, std::nullopt, "not JSON"},
  };
  for (const Case& c : cases) {
    const IdTokenCheck check = verify_id_token(c.token, c.keys, kIssuer, kClient, c.nonce, kNow);
    EXPECT_EQ(check.reason, c.reason) << c.name;
    EXPECT_EQ(check.identity.has_value(), c.reason.empty()) << c.name;
  }
  const IdTokenCheck check = verify_id_token(good, keys, kIssuer, kClient, "n-1", kNow);
  EXPECT_EQ(check.identity, (Identity{"user-1", "a@example.test"}));
}

// The key set and the token's parts in the array form: an optional value needs its element.
TEST(IdToken, ArrayFormsNeedEveryElement) {
  namespace json = core::json;
  const auto reads = [](auto read) {
    try {
      read();
      return true;
    } catch (const json::Error&) {
      return false;
    }
  };
  EXPECT_TRUE(reads([] { json::from_str<Jwk>(R"(["RSA","k1",null,null])"); }));
  EXPECT_FALSE(reads([] { json::from_str<Jwk>(R"(["RSA","k1"])"); }));
  EXPECT_TRUE(reads([] { json::from_str<JwtHeader>(R"(["RS256",null])"); }));
  EXPECT_FALSE(reads([] { json::from_str<JwtHeader>(R"(["RS256"])"); }));
  EXPECT_TRUE(reads([] { json::from_str<IdTokenClaims>(R"(["i","a","s",1,null,null])"); }));
  EXPECT_FALSE(reads([] { json::from_str<IdTokenClaims>(R"(["i","a","s",1])"); }));

  // Failures name the records by their own names.
  const auto failure = [](auto read) {
    try {
      read();
    } catch (const json::Error& e) {
      return e.message();
    }
    return std::string();
  };
  EXPECT_NE(failure([] { json::from_str<JwtHeader>("1"); }).find("struct Header"),
            std::string::npos);
  EXPECT_NE(failure([] { json::from_str<IdTokenClaims>("1"); }).find("struct Claims"),
            std::string::npos);
}

TEST(IdToken, PlanUseIsOneExactWordOfTheScope) {
  EXPECT_TRUE(scope_has_plan_use("chatgpt.tokens.use.direct"));
  EXPECT_TRUE(scope_has_plan_use("openid\tchatgpt.tokens.use.direct\nemail"));
  EXPECT_TRUE(scope_has_plan_use("openid chatgpt.tokens.use.direct"));
  EXPECT_FALSE(scope_has_plan_use("openid chatgpt.tokens.use.directx"));
  EXPECT_FALSE(scope_has_plan_use("CHATGPT.TOKENS.USE.DIRECT"));
  EXPECT_FALSE(scope_has_plan_use(""));
}

}  // namespace
}  // namespace vesk::desktop::bots
