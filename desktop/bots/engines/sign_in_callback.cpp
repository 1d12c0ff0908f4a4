#include "desktop/bots/engines/sign_in_callback.hpp"

#include <array>

#include "core/text/percent.hpp"

namespace vesk::desktop::bots {

std::optional<SignInCallback> parse_sign_in_callback(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  const size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const size_t question = target.find('?');
  if (target.substr(0, question) != "/auth/callback") return std::nullopt;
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
