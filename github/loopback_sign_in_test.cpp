#include "github/loopback_sign_in.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include "github/base64.hpp"

namespace vesk::github {
namespace {

bool port_accepts_connections(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

uint16_t port_of(const LoopbackSignIn& s) {
  return static_cast<uint16_t>(std::stoi(s.listener_address.substr(s.listener_address.find(':') + 1)));
}

TEST(LoopbackSignIn, ListensOnLoopbackWithFreshSecrets) {
  auto a = start_loopback_sign_in("https://mcp.example.com/");
  auto b = start_loopback_sign_in("https://mcp.example.com/");
  EXPECT_NE(a.listener_address, b.listener_address);
  EXPECT_TRUE(a.listener_address.starts_with("127.0.0.1:"));
  EXPECT_EQ(a.redirect_address, "http://" + a.listener_address + "/callback");
  EXPECT_EQ(a.resource_address, "https://mcp.example.com/");
  EXPECT_TRUE(fcntl(a.listener, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(port_accepts_connections(port_of(a)));
  for (const auto* s : {&a, &b}) {
    EXPECT_EQ(s->state.size(), 43u);
    EXPECT_EQ(s->code_verifier.size(), 43u);
    EXPECT_EQ(s->code_challenge.size(), 43u);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s->code_verifier.data()), s->code_verifier.size(), digest);
    EXPECT_EQ(s->code_challenge, base64url_unpadded(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)));
    EXPECT_TRUE(s->state_matches(s->state));
    EXPECT_FALSE(s->state_matches(s->state + "x"));
  }
  EXPECT_NE(a.state, b.state);
  EXPECT_NE(a.code_verifier, b.code_verifier);
  EXPECT_NE(a.state_key, b.state_key);
  EXPECT_FALSE(a.state_matches(b.state));

  const uint16_t port = port_of(a);
  { auto gone = std::move(a); }
  EXPECT_FALSE(port_accepts_connections(port));
}

TEST(LoopbackSignIn, AFailingRandomSourceReleasesThePort) {
  auto failing = [](void*, size_t) { return -1; };
  try {
    start_loopback_sign_in("r", failing);
    ADD_FAILURE();
  } catch (const SignInStartError& e) {
    EXPECT_STREQ(e.what(), "Vesk could not securely start sign-in.");
  }
  // Every descriptor the attempt opened is closed again: a fresh socket reuses the lowest number.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  const int before = probe;
  ::close(probe);
  try {
    start_loopback_sign_in("r", failing);
  } catch (const SignInStartError&) {
  }
  const int after = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(after, before);
  ::close(after);
}

}  // namespace
}  // namespace vesk::github
