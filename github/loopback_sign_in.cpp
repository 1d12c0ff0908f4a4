#include "github/loopback_sign_in.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "github/base64.hpp"

namespace vesk::github {

namespace {

int system_random(void* buffer, size_t size) {
  const ssize_t n = getrandom(buffer, size, 0);
  return static_cast<int>(n);
}

std::array<uint8_t, 32> hmac_of(const std::array<uint8_t, 32>& key, std::string_view text) {
  std::array<uint8_t, 32> tag{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), tag.data(), &length);
  return tag;
}

}  // namespace

LoopbackSignIn::LoopbackSignIn(LoopbackSignIn&& other) noexcept {
  *this = std::move(other);
}

LoopbackSignIn& LoopbackSignIn::operator=(LoopbackSignIn&& other) noexcept {
  if (this != &other) {
    if (listener >= 0) ::close(listener);
    redirect_address = std::move(other.redirect_address);
    listener_address = std::move(other.listener_address);
    resource_address = std::move(other.resource_address);
    state = std::move(other.state);
    code_verifier = std::move(other.code_verifier);
    code_challenge = std::move(other.code_challenge);
    state_key = other.state_key;
    state_tag = other.state_tag;
    deadline = other.deadline;
    listener = other.listener;
    other.listener = -1;
    OPENSSL_cleanse(other.state_key.data(), other.state_key.size());
  }
  return *this;
}

LoopbackSignIn::~LoopbackSignIn() {
  if (listener >= 0) ::close(listener);
  OPENSSL_cleanse(state_key.data(), state_key.size());
}

bool LoopbackSignIn::state_matches(std::string_view returned_state) const {
  const auto tag = hmac_of(state_key, returned_state);
  return CRYPTO_memcmp(tag.data(), state_tag.data(), tag.size()) == 0;
}

LoopbackSignIn start_loopback_sign_in(std::string_view resource_address,
                                      int (*fill_random)(void*, size_t)) {
  LoopbackSignIn s;  // closes the listener on every failure below
  const auto port_failure = [] { return SignInStartError(kCallbackPortFailure, errno); };
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listener < 0) throw port_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listener, 8) != 0) {
    throw port_failure();
  }
  const int flags = ::fcntl(s.listener, F_GETFL);
  if (flags < 0 || ::fcntl(s.listener, F_SETFL, flags | O_NONBLOCK) != 0) throw port_failure();
  socklen_t length = sizeof address;
  if (::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw port_failure();
  }
  s.listener_address = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  s.redirect_address = "http://" + s.listener_address + "/callback";
  s.resource_address = std::string(resource_address);

  uint8_t random[96];
  const int got = (fill_random != nullptr ? fill_random : system_random)(random, sizeof random);
  if (got != static_cast<int>(sizeof random)) {
    OPENSSL_cleanse(random, sizeof random);
    throw SignInStartError(kSecureStartFailure);
  }
  s.state = base64url_unpadded(std::string_view(reinterpret_cast<char*>(random), 32));
  s.code_verifier = base64url_unpadded(std::string_view(reinterpret_cast<char*>(random + 32), 32));
  std::memcpy(s.state_key.data(), random + 64, 32);
  OPENSSL_cleanse(random, sizeof random);
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.code_verifier.data()), s.code_verifier.size(),
         digest);
  s.code_challenge =
      base64url_unpadded(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
  s.state_tag = hmac_of(s.state_key, s.state);
  s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  return s;
}

}  // namespace vesk::github
