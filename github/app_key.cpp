#include "github/app_key.hpp"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <limits>
#include <vector>

#include "core/text/trim.hpp"
#include "github/answer_checks.hpp"
#include "github/base64.hpp"

namespace vesk::github {

namespace {

constexpr size_t kLargestPem = 32'768;
constexpr std::string_view kPkcs8Begin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kPkcs8End = "-----END PRIVATE KEY-----";
constexpr std::string_view kRsaBegin = "-----BEGIN RSA PRIVATE KEY-----";
constexpr std::string_view kRsaEnd = "-----END RSA PRIVATE KEY-----";

[[noreturn]] void refuse() {
  throw AppKeyError(kKeyLoadFailure);
}

// Whether the DER is an RSAPrivateKey (PKCS #1): a sequence whose first nine members, version to
// coefficient, are integers. A PKCS #8 body holds its algorithm's sequence second.
bool is_pkcs1_structure(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  STACK_OF(ASN1_TYPE)* members = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
  if (members == nullptr) return false;
  bool integers = sk_ASN1_TYPE_num(members) >= 9;
  for (int i = 0; integers && i < 9; ++i) {
    integers = ASN1_TYPE_get(sk_ASN1_TYPE_value(members, i)) == V_ASN1_INTEGER;
  }
  sk_ASN1_TYPE_pop_free(members, ASN1_TYPE_free);
  return integers;
}

EVP_PKEY* key_of(const GitHubAppKey& key) {
  return static_cast<EVP_PKEY*>(key.key.get());
}

}  // namespace

GitHubAppKey parse_github_app_key(uint64_t app_id, std::string_view pem) {
  if (!is_github_id(app_id) || pem.size() > kLargestPem) refuse();
  std::string_view text = core::text::trim(pem);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    lines.push_back(core::text::trim(
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  bool pkcs8 = false;
  if (lines[0] == kPkcs8Begin) {
    pkcs8 = true;
  } else if (lines[0] != kRsaBegin) {
    refuse();
  }
  const std::string_view end_line = pkcs8 ? kPkcs8End : kRsaEnd;
  std::string body;
  bool closed = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (closed) refuse();
    if (lines[i] == end_line) {
      closed = true;
      continue;
    }
    if (lines[i].empty() || lines[i].starts_with("-----")) refuse();
    body += lines[i];
  }
  if (!closed) refuse();
  const auto der = decode_base64_strict(body);
  if (!der || der->empty()) refuse();

  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  EVP_PKEY* pkey = nullptr;
  if (pkcs8) {
    PKCS8_PRIV_KEY_INFO* info =
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der->size()));
    if (info == nullptr) refuse();
    pkey = EVP_PKCS82PKEY(info);
    PKCS8_PRIV_KEY_INFO_free(info);
  } else {
    // Strictly the PKCS #1 structure: the reader would also take a PKCS #8 body here.
    if (!is_pkcs1_structure(*der)) refuse();
    pkey = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der->size()));
  }
  if (pkey == nullptr) refuse();
  std::shared_ptr<void> shared(pkey, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) refuse();
  return {std::move(shared), app_id};
}

std::string app_jwt_claims(uint64_t app_id, int64_t now) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t iat = now < kMin + 60 ? kMin : now - 60;
  const int64_t exp = now > kMax - 420 ? kMax : now + 420;
  return "{\"iat\":" + std::to_string(iat) + ",\"exp\":" + std::to_string(exp) + ",\"iss\":\"" +
         std::to_string(app_id) + "\"}";
}

std::string sign_github_app_jwt(const GitHubAppKey& key, int64_t now) {
  const std::string input =
      base64url_unpadded(kJwtHeader) + "." + base64url_unpadded(app_jwt_claims(key.app_id, now));
  EVP_PKEY* pkey = key_of(key);
  if (pkey == nullptr) throw AppKeyError(kSigningFailure);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t length = static_cast<size_t>(EVP_PKEY_get_size(pkey));
  std::string signature(length, '\0');
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1 ||
      length != signature.size()) {
    throw AppKeyError(kSigningFailure);
  }
  return input + "." + base64url_unpadded(signature);
}

bool check_minted_permissions(const std::map<std::string, std::string>& permissions) {
  const auto level = [&](const char* name) {
    auto it = permissions.find(name);
    return it == permissions.end() ? std::string() : it->second;
  };
  if (level("contents") != "read" || level("pull_requests") != "write") return false;
  for (const auto& [name, value] : permissions) {
    const bool allowed = (name == "pull_requests" && value == "write") ||
                         (name == "metadata" && value == "read") ||
                         (name == "contents" && value == "read");
    if (!allowed) return false;
  }
  return true;
}

}  // namespace vesk::github
