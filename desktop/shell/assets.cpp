#include "desktop/shell/assets.hpp"

#include <algorithm>
#include <cctype>

#include "core/text/percent.hpp"
#include "desktop/log/log.hpp"
#include "desktop/shell/brotli.hpp"
#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {
namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when it is not one.
size_t utf8_sequence(std::string_view s, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  size_t length;
  uint32_t min;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) length = 2, min = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, min = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, min = 0x10000;
  else return 0;
  if (at + length > s.size()) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool looks_like_html(std::string_view bytes) {
  size_t at = 0;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  std::string_view rest = bytes.substr(at);
  return starts_with_ci(rest, "<!doctype html") || starts_with_ci(rest, "<html") ||
         starts_with_ci(rest, "<head") || starts_with_ci(rest, "<body");
}

}  // namespace

std::string percent_decode(std::string_view path) {
  const std::string raw = core::text::percent_decoded(path);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    size_t length = utf8_sequence(raw, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, length);
      i += length;
    }
  }
  return out;
}

std::string content_type_of(std::string_view bytes, std::string_view request_path) {
  if (bytes.substr(0, 4) == "wOFF" || bytes.substr(0, 4) == "wOF2") return "application/font-woff";
  std::string_view extension;
  size_t dot = request_path.rfind('.');
  if (dot != std::string_view::npos) extension = request_path.substr(dot + 1);
  if (extension == "svg") return "image/svg+xml";
  if (looks_like_html(bytes)) return "text/html";
  if (extension == "js" || extension == "mjs") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "json") return "application/json";
  return "text/html";
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  for (const EmbeddedAsset& asset : assets_) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

ServedAsset AssetTable::serve(std::string_view request_path) const {
  std::string_view trimmed = request_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const EmbeddedAsset* found = nullptr;
  bool first = true;
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (!first) log::debug("vesk_ide_lib::shell::assets", "asset " + path + " not found, trying " + candidate);
    first = false;
    found = find(candidate);
    if (found) break;
  }
  if (!found) throw ShellError(ShellErrorKind::AssetNotFound, "asset not found: " + path);
  ServedAsset served;
  served.key = std::string(found->key);
  served.bytes = brotli_decompress({found->brotli, found->size});
  served.content_type = content_type_of(served.bytes, path);
  return served;
}

}  // namespace vesk::desktop::shell
