// Test-time RS256 signing of ID tokens and the key set that publishes the signing key.
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>
#include <string_view>

#include "desktop/bots/engines/id_token.hpp"
#include "github/base64.hpp"

namespace vesk::desktop::bots::id_token_testing {

using github::base64url_unpadded;

inline std::string bn_bytes(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return {};
  std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

class RsaSigner {
 public:
  explicit RsaSigner(unsigned bits = 2048) : key_(EVP_RSA_gen(bits), EVP_PKEY_free) {}

  Jwk jwk(std::string kid) const {
    return Jwk{"RSA", std::move(kid),
               base64url_unpadded(bn_bytes(key_.get(), OSSL_PKEY_PARAM_RSA_N)),
               base64url_unpadded(bn_bytes(key_.get(), OSSL_PKEY_PARAM_RSA_E))};
  }

  std::string sign(std::string_view text) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t size = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_.get());
    EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    std::string out(size, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(ctx);
    out.resize(size);
    return out;
  }

  // header.payload.signature over the given JSON texts.
  std::string token(std::string_view header, std::string_view payload) const {
    const std::string signed_text = base64url_unpadded(header) + "." + base64url_unpadded(payload);
    return signed_text + "." + base64url_unpadded(sign(signed_text));
  }

 private:
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
};

}  // namespace vesk::desktop::bots::id_token_testing
