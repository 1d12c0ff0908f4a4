// Asking the update endpoint for the newest release of this platform: the request, the answers
// accepted and what each one means. A check's failure is an UpdateError whose text goes to the
// log and standard error.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/http/http_client.hpp"
#include "desktop/updates/update_service.hpp"

namespace vesk::desktop::updates {

// What a check sends, fixed for the running program.
struct CheckInputs {
  std::string current_version;
  std::string target = "linux";
  std::string arch;
  std::string bundle_type = "tgz";
  std::vector<std::string> endpoints;  // URL templates
};

// The build's processor name ("x86_64", "aarch64").
std::string build_arch();

// The endpoint templates with their server replaced by `server` (the environment's
// VESK_UPDATE_SERVER) when one is given.
std::vector<std::string> endpoints_for_server(const std::vector<std::string>& templates,
                                              const std::optional<std::string>& server);

// "vesk-updater/<version>".
std::string updater_user_agent(const std::string& version);

// The client settings every update request uses: https, or http to the loopback host only; at most
// five redirects under the same rule.
core::http::HttpSettings update_http_settings();

inline constexpr std::chrono::seconds kConnectTimeLimit{10};
inline constexpr std::chrono::seconds kCheckTimeLimit{30};
inline constexpr size_t kManifestCap = 1 << 20;

// Fills a template's placeholders (percent-encoded ones first).
std::string fill_endpoint_template(std::string text, const CheckInputs& inputs);

// RFC 3339 in UTC with whole seconds and "+00:00", or none when `text` is no RFC 3339 time.
std::optional<std::string> utc_whole_seconds(std::string_view text);

// A time since the Unix epoch in RFC 3339 UTC with "+00:00" and as many digits of the fraction
// of a second as it holds (none, 3, 6 or 9).
std::string check_time_at(std::chrono::nanoseconds since_epoch);
// Now, written by check_time_at.
std::string check_time_now();

// The found release when the endpoint offers a newer one, none when it offers nothing newer.
// Throws UpdateError with the failure's text.
std::optional<FoundRelease> ask_update_endpoint(
    const CheckInputs& inputs, const core::http::HttpSettings& settings,
    std::chrono::milliseconds time_limit = kCheckTimeLimit);

}  // namespace vesk::desktop::updates
