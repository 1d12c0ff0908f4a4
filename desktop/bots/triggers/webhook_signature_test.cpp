#include "desktop/bots/triggers/webhook_signature.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kSecret =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr int64_t kNow = 1'800'000'000;

WebhookDigest digest_of(const std::string& header) {
  return *parse_signature_header(header);
}

TEST(WebhookSignature, SignsTheBodyOrTheTimestampedBody) {
  // The well-known HMAC-SHA256 of this sentence under the key "key".
  EXPECT_EQ(sign_webhook_body("key", std::nullopt, "The quick brown fox jumps over the lazy dog"),
            "sha256=f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  EXPECT_EQ(sign_webhook_body(kSecret, "123", "{}"),
            sign_webhook_body(kSecret, std::nullopt, "123.{}"));
}

TEST(WebhookSignature, ReadsOnlyLowercaseHeaders) {
  const std::string good = sign_webhook_body(kSecret, std::nullopt, "{}");
  std::string upper = good;
  for (size_t i = 7; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  const struct {
    std::string value;
    bool reads;
  } cases[] = {
      {good, true},
      {upper, false},
      {good.substr(0, 70), false},
      {good + "0", false},
      {"sha1=" + good.substr(5), false},
      {"SHA256=" + good.substr(7), false},
      {"sha256=" + std::string(63, '0') + "g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_signature_header(c.value).has_value(), c.reads) << c.value;
  }
}

TEST(WebhookSignature, VerifiesByVersionAndClock) {
  const std::string body = R"({"a":1})";
  const std::string stamp = std::to_string(kNow);
  const struct {
    std::optional<uint8_t> version;
    std::optional<std::string> signed_stamp;  // what the sender signed with
    std::optional<std::string> sent_stamp;    // the header the receiver got
    int64_t now;
    bool verifies;
  } cases[] = {
      // Version 1 (or none) signs no time: refused until the secret is rotated to version 2.
      {std::nullopt, std::nullopt, std::nullopt, kNow, false},
      {1, std::nullopt, std::nullopt, kNow, false},
      {1, std::nullopt, stamp, kNow, false},
      {1, stamp, stamp, kNow, false},
      {2, stamp, stamp, kNow, true},
      {2, stamp, stamp, kNow + 300, true},
      {2, stamp, stamp, kNow - 300, true},
      {2, stamp, stamp, kNow + 301, false},
      {2, stamp, stamp, kNow - 301, false},
      {2, std::nullopt, std::nullopt, kNow, false},
      {2, stamp, std::to_string(kNow + 1), kNow, false},
      {2, stamp, stamp, -1, false},
      {3, std::nullopt, std::nullopt, kNow, false},
      {0, std::nullopt, std::nullopt, kNow, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> signed_stamp, sent_stamp;
    if (c.signed_stamp) signed_stamp = *c.signed_stamp;
    if (c.sent_stamp) sent_stamp = *c.sent_stamp;
    const auto digest = digest_of(sign_webhook_body(kSecret, signed_stamp, body));
    EXPECT_EQ(verify_webhook_signature(kSecret, c.version, sent_stamp, body, digest, c.now),
              c.verifies)
        << "version " << (c.version ? int(*c.version) : -1) << " now " << c.now;
  }
  // Another secret or another body never verifies.
  const auto digest = digest_of(sign_webhook_body(kSecret, stamp, body));
  EXPECT_FALSE(verify_webhook_signature("other", 2, stamp, body, digest, kNow));
  EXPECT_FALSE(verify_webhook_signature(kSecret, 2, stamp, body + " ", digest, kNow));
}

TEST(WebhookSignature, TimestampTexts) {
  for (std::string_view text : {"0", "1", "123456789012"}) EXPECT_TRUE(is_webhook_timestamp(text));
  for (std::string_view text : {"", "1234567890123", "12a", "+1", "-1", " 1"}) {
    EXPECT_FALSE(is_webhook_timestamp(text)) << text;
  }
  EXPECT_TRUE(is_webhook_timestamp(unix_seconds_text()));
}

}  // namespace
}  // namespace vesk::desktop::bots
