#include "rpc/journal_fingerprint.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace vesk::rpc {

std::string journal_fingerprint(const Request& request) {
  const std::string text = core::json::to_string(request);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("could not compute a request's SHA-256");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace vesk::rpc
