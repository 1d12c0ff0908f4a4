// The embedded front end: a table from asset key ("/index.html", "/assets/<name>-<hash>.<ext>")
// to brotli-compressed bytes, and the lookup that answers a request path from it.
//
// Lookup: drop one trailing "/", percent-decode (invalid UTF-8 becomes U+FFFD), an empty path is
// "index.html"; then try the path, the path + ".html", the path + "/index.html" and "index.html".
// Every path that names no asset is answered with the page itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk::desktop::shell {

struct EmbeddedAsset {
  std::string_view key;
  const uint8_t* brotli;
  size_t size;
};

// The table compiled into the program (generated at build time from the front end's build).
std::span<const EmbeddedAsset> embedded_assets();
// The script_hash of every script of that table, for a content security policy's script-src. The
// page has no inline script, so there is no list of inline hashes.
std::span<const std::string_view> script_hashes();

struct ServedAsset {
  std::string key;  // the entry that answered
  std::string bytes;
  std::string content_type;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  // Answers a request path (without query or fragment). Throws ShellError "asset not found: <path>"
  // when not even the page is in the table.
  ServedAsset serve(std::string_view request_path) const;

 private:
  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> assets_;
};

// Percent-decodes a path as UTF-8; invalid sequences become U+FFFD.
std::string percent_decode(std::string_view path);
// The content type of answered bytes: by content for HTML and fonts, else by the requested path's
// text after its last ".".
std::string content_type_of(std::string_view bytes, std::string_view request_path);

}  // namespace vesk::desktop::shell
