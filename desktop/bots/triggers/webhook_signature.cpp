#include "desktop/bots/triggers/webhook_signature.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <chrono>
#include <stdexcept>

#include "core/files/text.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kPrefix = "sha256=";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// HMAC-SHA256 of the parts, one after the other, keyed with `secret`.
std::optional<WebhookDigest> hmac_of(std::string_view secret,
                                     std::initializer_list<std::string_view> parts) {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) return std::nullopt;
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  if (context == nullptr) return std::nullopt;
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end()};
  WebhookDigest digest{};
  size_t length = 0;
  bool done = EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(secret.data()),
                           secret.size(), params) == 1;
  for (std::string_view part : parts) {
    done = done && EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(part.data()),
                                  part.size()) == 1;
  }
  done = done && EVP_MAC_final(context, digest.data(), &length, digest.size()) == 1 &&
         length == digest.size();
  EVP_MAC_CTX_free(context);
  if (!done) return std::nullopt;
  return digest;
}

}  // namespace

std::optional<WebhookDigest> parse_signature_header(std::string_view value) {
  if (value.size() != kPrefix.size() + 64 || !value.starts_with(kPrefix)) return std::nullopt;
  WebhookDigest digest{};
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_value(value[kPrefix.size() + 2 * i]);
    const int low = hex_value(value[kPrefix.size() + 2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return digest;
}

bool is_webhook_timestamp(std::string_view text) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string sign_webhook_body(std::string_view secret, std::optional<std::string_view> timestamp,
                              std::string_view body) {
  const auto digest =
      timestamp ? hmac_of(secret, {*timestamp, ".", body}) : hmac_of(secret, {body});
  if (!digest) throw std::runtime_error("HMAC-SHA256 could not be computed.");
  return std::string(kPrefix) + core::files::hex_of_bytes(std::string_view(
                                    reinterpret_cast<const char*>(digest->data()), digest->size()));
}

bool verify_webhook_signature(std::string_view secret, std::optional<uint8_t> version,
                              std::optional<std::string_view> timestamp, std::string_view body,
                              const WebhookDigest& digest, int64_t now) {
  // Version 1 (or none) signs the body alone, so a delivery once seen could be replayed at any
  // time: such a webhook is refused until its secret is rotated, which makes it version 2.
  if (version != 2) return false;
  if (!timestamp || !is_webhook_timestamp(*timestamp) || now < 0) return false;
  const int64_t sent = std::stoll(std::string(*timestamp));
  if (sent - now > kWebhookClockSkew || now - sent > kWebhookClockSkew) return false;
  const auto expected = hmac_of(secret, {*timestamp, ".", body});
  return expected && CRYPTO_memcmp(expected->data(), digest.data(), digest.size()) == 0;
}

int64_t webhook_clock_now() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  const auto seconds = duration_cast<std::chrono::seconds>(since).count();
  // Whole seconds toward minus infinity, so a moment just before 1970 is negative.
  return since < duration_cast<system_clock::duration>(std::chrono::seconds(seconds)) ? seconds - 1
                                                                                      : seconds;
}

std::string unix_seconds_text() {
  const int64_t now = webhook_clock_now();
  return now < 0 ? "0" : std::to_string(now);
}

}  // namespace vesk::desktop::bots
