#include "desktop/bots/engines/id_token.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>

#include "core/text/base64.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/engines/chatgpt_oauth.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kPlanUseScope = "chatgpt.tokens.use.direct";

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Bignum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Digest = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

Bignum big_endian(std::string_view bytes) {
  return Bignum(BN_bin2bn(bytes_of(bytes), static_cast<int>(bytes.size()), nullptr));
}

// RSASSA-PKCS1-v1_5 with SHA-256 of `signed_text` under the key (n, e) of 2048 to 8192 bits.
bool rs256_matches(std::string_view n, std::string_view e, std::string_view signed_text,
                   std::string_view signature) {
  const Bignum modulus = big_endian(n);
  const Bignum exponent = big_endian(e);
  if (!modulus || !exponent) return false;
  const int bits = BN_num_bits(modulus.get());
  if (bits < 2048 || bits > 8192) return false;
  const ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    return false;
  }
  const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  const KeyContext from(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !from || EVP_PKEY_fromdata_init(from.get()) != 1 ||
      EVP_PKEY_fromdata(from.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return false;
  }
  const Key key(raw);
  const Digest digest(EVP_MD_CTX_new());
  return digest &&
         EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(digest.get(), bytes_of(signature), signature.size(),
                          bytes_of(signed_text), signed_text.size()) == 1;
}

// One decoded segment read as its record; a failure of the reader is logged naming `what`.
template <class T>
std::optional<T> read_segment(std::string_view segment, std::string_view what,
                              std::string& reason) {
  const std::optional<std::string> bytes = core::text::decode_base64url_unpadded(segment);
  if (!bytes) {
    reason = "not base64url";
    return std::nullopt;
  }
  std::optional<T> read = read_openai_answer<T>(*bytes, what);
  if (!read) reason = "not JSON";
  return read;
}

bool audience_has(const Audience& aud, std::string_view client_id) {
  if (const auto* one = std::get_if<std::string>(&aud)) return *one == client_id;
  const auto& many = std::get<std::vector<std::string>>(aud);
  return std::find(many.begin(), many.end(), client_id) != many.end();
}

IdTokenCheck refused(std::string reason) {
  return IdTokenCheck{std::nullopt, std::move(reason)};
}

}  // namespace

std::string check_id_token_claims(const IdTokenClaims& claims, std::string_view issuer,
                                  std::string_view client_id,
                                  const std::optional<std::string>& nonce, int64_t now) {
  if (claims.iss != issuer) return "the issuer is not OpenAI";
  if (!audience_has(claims.aud, client_id)) return "the token is for another client";
  if (claims.exp <= now) return "the token has expired";
  if (nonce && claims.nonce != nonce) return "the nonce does not match";
  if (claims.sub.empty()) return "no subject";
  return {};
}

IdTokenCheck verify_id_token(std::string_view token, const Jwks& keys, std::string_view issuer,
                             std::string_view client_id, const std::optional<std::string>& nonce,
                             int64_t now) {
  const size_t last_dot = token.rfind('.');
  const size_t first_dot = last_dot == std::string_view::npos || last_dot == 0
                               ? std::string_view::npos
                               : token.rfind('.', last_dot - 1);
  if (first_dot == std::string_view::npos ||
      token.substr(0, first_dot).find('.') != std::string_view::npos) {
    return refused("not a JWT");
  }
  std::string reason;
  const std::optional<JwtHeader> header =
      read_segment<JwtHeader>(token.substr(0, first_dot), "ID token header", reason);
  if (!header) return refused(reason);
  if (header->alg != "RS256") return refused("the signature is not RS256");
  if (!header->kid) return refused("no key ID");
  const Jwk* key = nullptr;
  for (const Jwk& candidate : keys.keys) {
    if (candidate.kty == "RSA" && candidate.kid == header->kid) {
      key = &candidate;
      break;
    }
  }
  if (!key) return refused("no published key matches");
  if (!key->n || !key->e) return refused("the key has no modulus");
  const std::optional<std::string> n = core::text::decode_base64url_unpadded(*key->n);
  const std::optional<std::string> e =
      n ? core::text::decode_base64url_unpadded(*key->e) : std::nullopt;
  if (!n || !e) return refused("the key is not base64url");
  const std::optional<std::string> signature =
      core::text::decode_base64url_unpadded(token.substr(last_dot + 1));
  if (!signature) return refused("the signature is not base64url");
  if (!rs256_matches(*n, *e, token.substr(0, last_dot), *signature)) {
    return refused("the signature does not match");
  }
  const std::optional<IdTokenClaims> claims = read_segment<IdTokenClaims>(
      token.substr(first_dot + 1, last_dot - first_dot - 1), "ID token claims", reason);
  if (!claims) return refused(reason);
  reason = check_id_token_claims(*claims, issuer, client_id, nonce, now);
  if (!reason.empty()) return refused(reason);
  return IdTokenCheck{Identity{claims->sub, claims->email}, {}};
}

bool scope_has_plan_use(std::string_view scope) {
  size_t pos = 0;
  size_t word_start = 0;
  const auto word_is = [&](size_t end) {
    return scope.substr(word_start, end - word_start) == kPlanUseScope;
  };
  while (pos < scope.size()) {
    const size_t at = pos;
    const std::optional<char32_t> c = core::text::next_code_point(scope, pos);
    if (c && core::text::is_whitespace(*c)) {
      if (word_is(at)) return true;
      word_start = pos;
    }
  }
  return word_is(scope.size());
}

}  // namespace vesk::desktop::bots
