#include "server/host/managed_names.hpp"

#include <openssl/evp.h>

namespace vesk::server::host {

std::string slug(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    char c = text[i];
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    out += keep ? c : '-';
    // A non-ASCII character is one "-" however many bytes it takes.
    size_t width = 1;
    if (byte >= 0xF0) width = 4;
    else if (byte >= 0xE0) width = 3;
    else if (byte >= 0xC0) width = 2;
    i += std::min(width, text.size() - i);
  }
  size_t first = out.find_first_not_of("-.");
  if (first == std::string::npos) return "workspace";
  size_t last = out.find_last_not_of("-.");
  out = out.substr(first, last - first + 1);
  if (out.size() > 48) out.resize(48);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

std::string label(std::string_view text) {
  return slug(text) + "-" + sha256_hex(text).substr(0, 16);
}

std::string origin_last_piece(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  size_t cut = origin.find_last_of("/:");
  std::string_view piece = cut == std::string_view::npos ? origin : origin.substr(cut + 1);
  if (piece != ".git" && piece.ends_with(".git")) piece.remove_suffix(4);
  return std::string(piece);
}

std::string project_folder_name(std::string_view origin) {
  return label(origin_last_piece(origin)) + "-" + sha256_hex(origin).substr(0, 24);
}

std::string worktree_folder_name(const std::string* branch) {
  return branch == nullptr ? "project" : "work-" + label(*branch);
}

}  // namespace vesk::server::host
