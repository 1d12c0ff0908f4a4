// The signature of direct webhook deliveries: the header "x-hub-signature-256" carries
// "sha256=" and the lowercase hexadecimal HMAC-SHA256 of the signed message, keyed with the
// connection's secret text as stored. Version 2 signs the "x-vesk-timestamp" text, ".", then the
// body, and the timestamp must lie within 300 seconds of the receiver's clock. Version 1 (or
// none) signed the raw body alone, open to replay: it no longer verifies, and the webhook works
// again once its secret is rotated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::bots {

using WebhookDigest = std::array<unsigned char, 32>;

// Seconds either way that a version-2 timestamp may lie from the receiver's clock.
inline constexpr int64_t kWebhookClockSkew = 300;

// The 32 bytes of "sha256=" + 64 lowercase hexadecimal digits (71 bytes); none otherwise.
std::optional<WebhookDigest> parse_signature_header(std::string_view value);

// Whether `text` is a timestamp text: 1 to 12 ASCII digits.
bool is_webhook_timestamp(std::string_view text);

// "sha256=" + the lowercase hexadecimal HMAC of the message: the timestamp, ".", the body when a
// timestamp is given (signing version 2), else the body alone.
std::string sign_webhook_body(std::string_view secret, std::optional<std::string_view> timestamp,
                              std::string_view body);

// Whether `digest` signs the delivery for a connection of `version`, with `now` as the clock in
// whole seconds since the Unix epoch (negative: before 1970, which fails). Only version 2
// verifies. The digests are compared in constant time.
bool verify_webhook_signature(std::string_view secret, std::optional<uint8_t> version,
                              std::optional<std::string_view> timestamp, std::string_view body,
                              const WebhookDigest& digest, int64_t now);

// The system clock in whole seconds since the Unix epoch; negative before 1970.
int64_t webhook_clock_now();

// The current time as decimal whole seconds since the Unix epoch ("0" before 1970).
std::string unix_seconds_text();

}  // namespace vesk::desktop::bots
