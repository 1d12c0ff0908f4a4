// The first step of a hosted MCP sign-in: a listener on 127.0.0.1 at a port the system picks,
// and every secret value of the attempt (state, PKCE verifier and challenge, HMAC key and tag of
// the state). The secrets leave the program only as OAuth parameters.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::github {

inline constexpr const char* kCallbackPortFailure = "Vesk could not open a local callback port.";
inline constexpr const char* kSecureStartFailure = "Vesk could not securely start sign-in.";

// What() is one of the two texts above; a listener failure also keeps the system's error number,
// for a caller that reports the system's own message.
class SignInStartError : public std::runtime_error {
 public:
  explicit SignInStartError(const char* text, int system_error = 0)
      : std::runtime_error(text), system_error_(system_error) {}
  int system_error() const { return system_error_; }  // 0 when no random bytes could be drawn

 private:
  int system_error_;
};

class LoopbackSignIn {
 public:
  LoopbackSignIn(LoopbackSignIn&& other) noexcept;
  LoopbackSignIn& operator=(LoopbackSignIn&& other) noexcept;
  LoopbackSignIn(const LoopbackSignIn&) = delete;
  LoopbackSignIn& operator=(const LoopbackSignIn&) = delete;
  ~LoopbackSignIn();  // closes the listener

  std::string redirect_address;  // "http://127.0.0.1:PORT/callback"
  std::string listener_address;  // "127.0.0.1:PORT"
  std::string resource_address;
  std::string state;           // 43 characters, unpadded base64url of 32 random bytes
  std::string code_verifier;   // the same form, another 32 bytes
  std::string code_challenge;  // unpadded base64url of SHA-256 of the verifier's text
  std::array<uint8_t, 32> state_key{};
  std::array<uint8_t, 32> state_tag{};  // HMAC-SHA-256 of the state under the key
  std::chrono::steady_clock::time_point deadline;
  int listener = -1;  // non-blocking listening socket, owned

  // Whether `returned_state` carries this attempt's tag (compared in constant time).
  bool state_matches(std::string_view returned_state) const;

 private:
  friend LoopbackSignIn start_loopback_sign_in(std::string_view, int (*)(void*, size_t));
  LoopbackSignIn() = default;
};

// `fill_random` is getrandom-like (answers the bytes written, or -1); tests pass a failing one.
LoopbackSignIn start_loopback_sign_in(std::string_view resource_address,
                                      int (*fill_random)(void*, size_t) = nullptr);

}  // namespace vesk::github
