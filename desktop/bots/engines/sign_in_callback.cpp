#include "desktop/bots/engines/sign_in_callback.hpp"

#include <array>
#include <vector>

#include "core/files/text.hpp"
#include "core/text/percent.hpp"

namespace vesk::desktop::bots {
namespace {

bool single_dot(std::string_view segment) {
  return segment == "." || core::files::equals_ascii_case_insensitive(segment, "%2e");
}

bool double_dot(std::string_view segment) {
  return segment == ".." || core::files::equals_ascii_case_insensitive(segment, ".%2e") ||
         core::files::equals_ascii_case_insensitive(segment, "%2e.") ||
         core::files::equals_ascii_case_insensitive(segment, "%2e%2e");
}

// The path of "http://127.0.0.1" followed by `path` (which begins with a slash) as a URL parser
// reads it: a backslash separates segments as a slash does, and "." and ".." segments (also
// written with %2e) are resolved.
std::string resolved_path(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 1;
  for (;;) {
    const size_t end = path.find_first_of("/\\", start);
    const bool last = end == std::string_view::npos;
    const std::string_view segment =
        path.substr(start, last ? std::string_view::npos : end - start);
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string resolved;
  for (const std::string_view segment : segments) {
    resolved += '/';
    resolved += segment;
  }
  return resolved.empty() ? "/" : resolved;
}

}  // namespace

std::optional<SignInCallback> parse_sign_in_callback(std::string_view target) {
  // Read as a URL parser reads the address it is joined to: tabs and line breaks are dropped, and
  // so are control characters and spaces at its end. Only a target that begins with a slash (or a
  // backslash, which such a parser takes for one) leaves the address's host and port as they are.
  std::string cleaned;
  for (const char c : target) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  while (!cleaned.empty() && static_cast<unsigned char>(cleaned.back()) <= 0x20) cleaned.pop_back();
  target = cleaned;
  if (target.empty() || (target.front() != '/' && target.front() != '\\')) return std::nullopt;
  const size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const size_t question = target.find('?');
  if (resolved_path(target.substr(0, question)) != "/auth/callback") return std::nullopt;
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  static constexpr std::array<std::string_view, 4> kKeys = {"code", "state", "error", "client_id"};
  std::array<std::optional<std::string>, 4> values;
  size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      const std::string key = core::text::percent_decoded(pair.substr(0, equals));
      const std::string value = equals == std::string_view::npos
                                    ? std::string()
                                    : core::text::percent_decoded(pair.substr(equals + 1));
      for (size_t i = 0; i < kKeys.size(); ++i) {
        if (key != kKeys[i]) continue;
        if (values[i]) return std::nullopt;
        values[i] = value;
      }
    }
    if (end == query.size()) break;
  }
  const auto& [code, state, error, client_id] = values;
  if (!state) return std::nullopt;
  if (error) return SignInDenied{*state};
  if (!code) return std::nullopt;
  return SignInAuthorized{*code, *state, client_id};
}

}  // namespace vesk::desktop::bots
