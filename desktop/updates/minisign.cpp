#include "desktop/updates/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "desktop/updates/semantic_version.hpp"
#include "desktop/updates/update_service.hpp"

namespace vesk::desktop::updates {
namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The decoded second line of a Base64-encoded minisign file, which must be `size` bytes long.
std::string payload_line(std::string_view file_base64, size_t size, std::string_view what,
                         std::vector<std::string_view>* lines_out, std::string* text_out) {
  auto text = base64_decode(file_base64);
  if (!text) throw UpdateError("the " + std::string(what) + " is not Base64");
  *text_out = std::move(*text);
  *lines_out = lines_of(*text_out);
  if (lines_out->size() < 2)
    throw UpdateError("the " + std::string(what) + " is not a minisign file");
  auto decoded = base64_decode((*lines_out)[1]);
  if (!decoded || decoded->size() != size)
    throw UpdateError("the " + std::string(what) + " is not a minisign file");
  return *decoded;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The first "version:" item of the trusted comment's TAB-separated items.
std::optional<std::string_view> signed_version(std::string_view comment) {
  while (true) {
    const size_t tab = comment.find('\t');
    std::string_view item = comment.substr(0, tab);
    if (item.starts_with("version:")) return item.substr(8);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

// The decoded key line of a Base64-encoded minisign public key file: algorithm, key id, key.
std::string ed25519_key(std::string_view public_key) {
  std::vector<std::string_view> lines;
  std::string text;
  std::string key = payload_line(public_key, 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES,
                                 "public key", &lines, &text);
  if (key.compare(0, 2, "Ed") != 0)
    throw UpdateError("the public key is not an Ed25519 minisign key");
  return key;
}

bool same_version(std::string_view a, std::string_view b) {
  a = strip_leading_v(a);
  b = strip_leading_v(b);
  const auto va = parse_semantic_version(a), vb = parse_semantic_version(b);
  if (va && vb) return compare_versions(*va, *vb) == std::strong_ordering::equal;
  return a == b;
}

}  // namespace

void check_minisign_public_key(std::string_view public_key) {
  if (sodium_init() < 0) throw UpdateError("the signature checker could not start");
  ed25519_key(public_key);
}

std::string verify_minisign(std::string_view package, std::string_view signature,
                            std::string_view public_key, bool legacy) {
  if (sodium_init() < 0) throw UpdateError("the signature checker could not start");
  std::vector<std::string_view> sig_lines;
  std::string sig_text;
  const std::string key = ed25519_key(public_key);
  const std::string sig = payload_line(signature, 2 + kKeyIdBytes + crypto_sign_BYTES, "signature",
                                       &sig_lines, &sig_text);
  const std::string algorithm = sig.substr(0, 2);
  if (algorithm != "ED" && (algorithm != "Ed" || !legacy))
    throw UpdateError("the signature's algorithm is not supported");
  if (sig.compare(2, kKeyIdBytes, key, 2, kKeyIdBytes) != 0) {
    throw UpdateError("the signature was made with another key");
  }
  const auto* pk = bytes(key) + 2 + kKeyIdBytes;
  const auto* file_sig = bytes(sig) + 2 + kKeyIdBytes;
  bool good = false;
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes(package), package.size(), nullptr, 0);
    good = crypto_sign_verify_detached(file_sig, hash.data(), hash.size(), pk) == 0;
  } else {
    good = crypto_sign_verify_detached(file_sig, bytes(package), package.size(), pk) == 0;
  }
  if (!good) throw UpdateError("the signature does not match the package");
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with(kTrustedPrefix)) {
    throw UpdateError("the signature has no trusted comment");
  }
  const std::string_view comment = sig_lines[2].substr(kTrustedPrefix.size());
  const auto global = base64_decode(sig_lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    throw UpdateError("the trusted comment's signature is unreadable");
  std::string signed_part(sig.substr(2 + kKeyIdBytes));
  signed_part.append(comment);
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_part), signed_part.size(), pk) !=
      0) {
    throw UpdateError("the trusted comment's signature does not match");
  }
  return std::string(comment);
}

void verify_package_signature(std::string_view package, std::string_view signature,
                              std::string_view public_key, std::string_view version) {
  const std::string comment = verify_minisign(package, signature, public_key);
  const auto signed_for = signed_version(comment);
  if (!signed_for) throw UpdateError("the signature does not name the version it was made for");
  if (!same_version(*signed_for, version)) {
    throw UpdateError("The update was signed for version " + std::string(*signed_for) +
                      " but the update endpoint announced version " + std::string(version) +
                      ". The endpoint response may have been tampered with to force installing a "
                      "different release.");
  }
}

}  // namespace vesk::desktop::updates
