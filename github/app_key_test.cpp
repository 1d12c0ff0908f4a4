#include "github/app_key.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "github/app_keys_fixture.hpp"
#include "github/base64.hpp"

namespace vesk::github {
namespace {

bool loads(uint64_t app_id, const std::string& pem) {
  try {
    parse_github_app_key(app_id, pem);
    return true;
  } catch (const AppKeyError& e) {
    EXPECT_STREQ(e.what(), kKeyLoadFailure);
    return false;
  }
}

std::string replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Decodes unpadded base64url through the strict standard decoder.
std::string from_base64url(std::string s) {
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4 != 0) s += '=';
  return decode_base64_strict(s).value();
}

TEST(AppKey, ReadsBothLabelsStrictly) {
  const auto& keys = test::test_keys();
  const std::string k8 = keys.pkcs8;
  const std::string crlf_indented = [&] {
    std::string out = "\n\n";
    for (char c : k8) out += c == '\n' ? std::string("\r\n  ") : std::string(1, c);
    return out + "\n\n";
  }();
  const std::string second_line_end = k8.substr(k8.find('\n') + 1);
  struct Case {
    uint64_t app_id;
    std::string pem;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {12345, k8, true},
           {12345, keys.pkcs1, true},
           {9'007'199'254'740'991ull, k8, true},
           {0, k8, false},
           {9'007'199'254'740'992ull, k8, false},
           {1, crlf_indented, true},
           // Unicode white space, as a no-break space or an ideographic space, trims too.
           {1, "\u3000" + k8 + "\u00a0\n", true},
           {1, replace(k8, "\n", "\u00a0\n\u2003"), true},
           {1, replace(k8, "\n", "\u200b\n"), false},  // a zero width space is not white space
           {1, replace(k8, "\n", "\n\n"), false},      // a blank line inside the body
           {1, k8 + "trailing\n", false},
           {1, k8 + "-----END PRIVATE KEY-----\n", false},
           {1, replace(k8, "-----END PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----"), false},
           {1, "junk\n" + k8, false},
           {1, keys.ec_pkcs8, false},
           // Each label reads its own structure only.
           {1,
            replace(replace(k8, "-----BEGIN PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----"),
                    "-----END PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----"),
            false},
           {1,
            replace(replace(keys.pkcs1, "-----BEGIN RSA PRIVATE KEY-----",
                            "-----BEGIN PRIVATE KEY-----"),
                    "-----END RSA PRIVATE KEY-----", "-----END PRIVATE KEY-----"),
            false},
           {1, replace(k8, second_line_end.substr(0, 4), "!!!!"), false},
           {1, "", false},
       }) {
    EXPECT_EQ(loads(c.app_id, c.pem), c.ok) << c.app_id << "\n" << c.pem.substr(0, 60);
  }
  // Size: 32,768 bytes of PEM are read, one more byte is refused unread.
  std::string padded = k8;
  padded.resize(32768, '\n');
  EXPECT_TRUE(loads(1, padded));
  padded += '\n';
  EXPECT_FALSE(loads(1, padded));
}

TEST(AppJwt, ClaimsSaturateAndTheSignatureVerifies) {
  EXPECT_EQ(app_jwt_claims(12345, 1000), "{\"iat\":940,\"exp\":1420,\"iss\":\"12345\"}");
  EXPECT_EQ(app_jwt_claims(1, 30), "{\"iat\":-30,\"exp\":450,\"iss\":\"1\"}");
  EXPECT_EQ(app_jwt_claims(1, INT64_MAX), "{\"iat\":" + std::to_string(INT64_MAX - 60) +
                                              ",\"exp\":" + std::to_string(INT64_MAX) +
                                              ",\"iss\":\"1\"}");
  EXPECT_EQ(app_jwt_claims(1, INT64_MIN), "{\"iat\":" + std::to_string(INT64_MIN) + ",\"exp\":" +
                                              std::to_string(INT64_MIN + 420) + ",\"iss\":\"1\"}");

  const auto& keys = test::test_keys();
  for (const std::string* pem : {&keys.pkcs8, &keys.pkcs1}) {
    const auto key = parse_github_app_key(12345, *pem);
    const std::string jwt = sign_github_app_jwt(key, 1000);
    const auto first = jwt.find('.');
    const auto second = jwt.find('.', first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(first, 36u);
    EXPECT_EQ(from_base64url(jwt.substr(0, first)), "{\"alg\":\"RS256\",\"typ\":\"JWT\"}");
    EXPECT_EQ(from_base64url(jwt.substr(first + 1, second - first - 1)),
              "{\"iat\":940,\"exp\":1420,\"iss\":\"12345\"}");
    const std::string signature = from_base64url(jwt.substr(second + 1));
    EXPECT_EQ(signature.size(), 256u);
    if (pem != &keys.pkcs8) continue;
    // Verified by OpenSSL with the public half alone.
    BIO* bio = BIO_new_mem_buf(keys.public_pem.data(), static_cast<int>(keys.public_pem.size()));
    EVP_PKEY* pub = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(pub, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const std::string input = jwt.substr(0, second);
    EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pub), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                               signature.size(),
                               reinterpret_cast<const unsigned char*>(input.data()), input.size()),
              1);
    const std::string tampered = input + "x";
    EXPECT_NE(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pub) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                   signature.size(),
                                   reinterpret_cast<const unsigned char*>(tampered.data()),
                                   tampered.size()) == 1,
              true);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pub);
  }
}

TEST(AppJwt, MintedPermissions) {
  using P = std::map<std::string, std::string>;
  struct Case {
    P permissions;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {{{"contents", "read"}, {"pull_requests", "write"}}, true},
           {{{"contents", "read"}, {"pull_requests", "write"}, {"metadata", "read"}}, true},
           {{{"pull_requests", "write"}, {"metadata", "read"}}, false},
           {{{"contents", "read"}, {"pull_requests", "write"}, {"issues", "read"}}, false},
           {{{"contents", "write"}, {"pull_requests", "write"}}, false},
           {{{"contents", "read"}, {"pull_requests", "Write"}}, false},
       }) {
    EXPECT_EQ(check_minted_permissions(c.permissions), c.ok) << c.permissions.size();
  }
}

TEST(Base64, StrictStandardDecoding) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"YQ==", "a"}, Case{"YWI=", "ab"}, Case{"YWJj", "abc"},
        Case{"YQ", std::nullopt}, Case{"Y===", std::nullopt}, Case{"YQ==YWJj", std::nullopt},
        Case{"YW=j", std::nullopt}, Case{"YW J", std::nullopt}, Case{"YW-_", std::nullopt}}) {
    EXPECT_EQ(decode_base64_strict(c.text), c.bytes) << c.text;
  }
  EXPECT_EQ(base64url_unpadded("\xfb\xff"), "-_8");
}

}  // namespace
}  // namespace vesk::github
