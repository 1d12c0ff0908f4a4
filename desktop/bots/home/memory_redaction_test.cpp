// Masking of secrets before a memory or topic text is stored.
#include "desktop/bots/home/memory_redaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::desktop::bots {
namespace {

std::string mask(int chars) {
  return "\u00abredacted " + std::to_string(chars) + " chars\u00bb";
}

TEST(RedactSecrets, MasksKeywordValuesAndTokenShapedWords) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0";
  const std::vector<Case> cases = {
      {"keyword in capitals", "PASSWORD = abcdefghij", "PASSWORD = " + mask(10)},
      {"value with the rest of the line", "a senha: minha senha secreta  ", "a senha: " + mask(19)},
      {"already masked", "token: " + mask(5), "token: " + mask(5)},
      {"keyword without a value", "the password is long", "the password is long"},
      {"second occurrence", "token rotation; token=abc", "token rotation; token=" + mask(3)},
      {"later keyword", "api_key= k1", "api_key= " + mask(2)},
      {"openai key in brackets", "use (sk-abcdefghijklmnopqrst).", "use (" + mask(23) + ")."},
      {"short openai-like word", "sk-short", "sk-short"},
      {"github token", "ghp_0123456789abcdefghij and", mask(24) + " and"},
      {"fine-grained github token", "github_pat_11ABCDEFG0123456789", mask(30)},
      {"slack token", "\"xoxb-1234567890-abcdefghij\"", "\"" + mask(26) + "\""},
      {"aws key id", "AKIAIOSFODNN7EXAMPLE", mask(20)},
      {"google key", "AIzaSyA-1234567890abcdefghijklmnop", mask(34)},
      {"json web token", jwt, mask(static_cast<int>(jwt.size()))},
      {"long key", "k " + std::string(39, 'a') + "1", "k " + mask(40)},
      {"forty letters without a digit", std::string(40, 'a'), std::string(40, 'a')},
      {"bearer token", "Authorization: Bearer abcdefghijklmnop",
       "Authorization: Bearer " + mask(16)},
      {"white space kept", "a\t\u00a0b  c", "a\t\u00a0b  c"},
      {"line ends", "one\r\ntwo\n", "one\ntwo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_secrets(c.text), c.expected) << c.name;
  }
}

TEST(RedactSecrets, MasksPrivateKeyBlocksWhole) {
  const std::string block =
      "-----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf\n"
      "9Cnzj4p4WGeKLs1Pt8Qu\nKUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ\n"
      "-----END RSA PRIVATE KEY-----";
  // Every line counts with its line break, the closing one too.
  const int chars = static_cast<int>(block.size()) + 1;
  EXPECT_EQ(redact_secrets("antes\n" + block + "\ndepois"), "antes\n" + mask(chars) + "\ndepois");
  EXPECT_EQ(redact_secrets("-----BEGIN PRIVATE KEY----- abc -----END PRIVATE KEY-----"), mask(57));
  // A block never closed is masked to the end.
  EXPECT_EQ(redact_secrets("x\n-----BEGIN EC PRIVATE KEY-----\nabc"), "x\n" + mask(35));
  // A public key is no secret.
  EXPECT_EQ(redact_secrets("-----BEGIN PUBLIC KEY-----"), "-----BEGIN PUBLIC KEY-----");
}

}  // namespace
}  // namespace vesk::desktop::bots
