#include "desktop/bots/mcp/fingerprint.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

json::Value canonical_json(const json::Value& value) {
  if (value.is_array()) {
    json::Array out;
    out.reserve(value.as_array().size());
    for (const json::Value& element : value.as_array()) out.push_back(canonical_json(element));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<const json::Object::Entry*> members;
  for (const auto& entry : value.as_object()) members.push_back(&entry);
  std::stable_sort(members.begin(), members.end(),
                   [](const json::Object::Entry* a, const json::Object::Entry* b) {
                     return a->first < b->first;
                   });
  json::Object out;
  for (const json::Object::Entry* member : members)
    out.append_new(member->first, canonical_json(member->second));
  return out;
}

std::string sha256_hex_of(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string mcp_server_fingerprint(std::string_view name, const json::Value& entry) {
  json::Object identity;
  identity.append_new("name", json::Value(name));
  identity.append_new("config", canonical_json(entry));
  return sha256_hex_of(json::to_string(json::Value(std::move(identity))));
}

}  // namespace vesk::desktop::bots
