#include "desktop/updates/update_endpoint.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "core/json/json.hpp"
#include "core/text/rfc3339.hpp"
#include "desktop/log/log.hpp"
#include "desktop/updates/semantic_version.hpp"

namespace vesk::desktop::updates {
namespace {

constexpr std::string_view kLogTarget = "vesk_ide_lib::updates::update_endpoint";
constexpr std::string_view kEndpointPath = "/api/update/";

struct PlatformEntry {
  std::string url;
  std::string signature;
};
VESK_JSON_RECORD(PlatformEntry, .module("vesk_ide_lib::updates::update_endpoint")
                                    .object_only()
                                    .fields(VESK_FIELD(url), VESK_FIELD(signature)))

// The endpoint's answer.
struct ReleaseDescription {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};
VESK_JSON_RECORD(ReleaseDescription,
                 .module("vesk_ide_lib::updates::update_endpoint")
                     .rename(json::Rename::Snake)
                     .object_only()
                     .fields(VESK_FIELD(version), VESK_FIELD(notes), VESK_FIELD(pub_date),
                             VESK_FIELD(platforms), VESK_FIELD(url), VESK_FIELD(signature)))

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string format_utc(int64_t seconds, std::optional<long> nanos) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf);
  if (nanos && *nanos != 0) {
    // As many digits as the clock gives: 3, 6 or 9.
    char frac[32];
    if (*nanos % 1'000'000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03ld", *nanos / 1'000'000);
    } else if (*nanos % 1'000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06ld", *nanos / 1'000);
    } else {
      std::snprintf(frac, sizeof frac, ".%09ld", *nanos);
    }
    out += frac;
  }
  return out + "+00:00";
}

// The release description of a 2xx body; UpdateError when the body is no JSON at all, none (after
// logging the reason) when it is JSON but no release description.
std::optional<std::pair<ReleaseDescription, SemanticVersion>> read_description(
    const std::string& body, std::string& last_failure) {
  json::Value value;
  try {
    value = json::parse(body);
  } catch (const json::Error& e) {
    throw UpdateError(std::string("the update endpoint's answer is not JSON: ") + e.message());
  }
  auto reject = [&](const std::string& reason) -> std::nullopt_t {
    log::error(kLogTarget, "failed to deserialize update response: " + reason);
    last_failure = reason;
    return std::nullopt;
  };
  ReleaseDescription description;
  try {
    description = json::from_value<ReleaseDescription>(value);
  } catch (const json::Error& e) {
    return reject(e.message());
  }
  const auto version = parse_semantic_version(strip_leading_v(description.version));
  if (!version) return reject("`version` is not a semantic version: " + description.version);
  if (description.pub_date &&
      !core::text::rfc3339_unix_seconds(*description.pub_date,
                                        core::text::DateTimeSeparator::LetterOrSpace)) {
    return reject("`pub_date` is not an RFC 3339 time: " + *description.pub_date);
  }
  if (!description.platforms && (!description.url || !description.signature)) {
    return reject("missing field `url` or `signature`");
  }
  return std::make_pair(std::move(description), *version);
}

}  // namespace

std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

std::vector<std::string> endpoints_for_server(const std::vector<std::string>& templates,
                                              const std::optional<std::string>& server) {
  if (!server || server->empty()) return templates;
  std::string base = *server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::vector<std::string> out;
  for (const std::string& t : templates) {
    const size_t at = t.find(kEndpointPath);
    out.push_back(at == std::string::npos ? t : base + t.substr(at));
  }
  return out;
}

std::string updater_user_agent(const std::string& version) {
  return "vesk-updater/" + version;
}

core::http::HttpSettings update_http_settings() {
  core::http::HttpSettings settings;
  settings.loopback_http = true;
  settings.redirect_anywhere = true;
  settings.max_redirects = 5;
  return settings;
}

std::string fill_endpoint_template(std::string text, const CheckInputs& inputs) {
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", inputs.current_version);
  replace_all(text, "%7B%7Btarget%7D%7D", inputs.target);
  replace_all(text, "%7B%7Barch%7D%7D", inputs.arch);
  replace_all(text, "%7B%7Bbundle_type%7D%7D", inputs.bundle_type);
  replace_all(text, "{{current_version}}", inputs.current_version);
  replace_all(text, "{{target}}", inputs.target);
  replace_all(text, "{{arch}}", inputs.arch);
  replace_all(text, "{{bundle_type}}", inputs.bundle_type);
  return text;
}

std::optional<std::string> utc_whole_seconds(std::string_view text) {
  const auto seconds =
      core::text::rfc3339_unix_seconds(text, core::text::DateTimeSeparator::LetterOrSpace);
  if (!seconds) return std::nullopt;
  return format_utc(*seconds, std::nullopt);
}

std::string check_time_at(std::chrono::nanoseconds since_epoch) {
  const int64_t nanos = since_epoch.count();
  int64_t seconds = nanos / 1'000'000'000;
  int64_t fraction = nanos % 1'000'000'000;
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --seconds;
  }
  return format_utc(seconds, static_cast<long>(fraction));
}

std::string check_time_now() {
  return check_time_at(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch()));
}

std::optional<FoundRelease> ask_update_endpoint(const CheckInputs& inputs,
                                                const core::http::HttpSettings& settings,
                                                std::chrono::milliseconds time_limit) {
  const core::http::HttpClient client(settings);
  std::optional<std::string> last_failure;
  std::optional<std::pair<ReleaseDescription, SemanticVersion>> found;
  for (const std::string& endpoint : inputs.endpoints) {
    const std::string url = fill_endpoint_template(endpoint, inputs);
    if (!core::http::origin_of(url)) throw UpdateError("the update endpoint is not a URL: " + url);
    core::http::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", updater_user_agent(inputs.current_version)},
                       {"Accept", "application/json"}};
    request.time_limit = time_limit;
    request.connect_time_limit = kConnectTimeLimit;
    request.body_cap = kManifestCap;
    const core::http::HttpOutcome outcome = client.send(request);
    if (const auto* failure = std::get_if<core::http::HttpFailure>(&outcome)) {
      const std::string text =
          *failure == core::http::HttpFailure::NotSent
              ? "the request to " + url + " was refused: only https, or http to this computer"
              : "no answer from " + url;
      log::error(kLogTarget, "failed to check for updates: " + text);
      last_failure = text;
      continue;
    }
    const auto& response = std::get<core::http::HttpResponse>(outcome);
    if (response.status == 204) {
      log::debug(kLogTarget, "update endpoint returned 204 No Content");
      return std::nullopt;
    }
    if (response.status < 200 || response.status > 299) {
      log::error(kLogTarget, "update endpoint did not respond with a successful status code");
      continue;
    }
    if (response.over_cap) {
      const std::string text = "the update endpoint's answer is larger than 1 MiB";
      log::error(kLogTarget, "failed to check for updates: " + text);
      last_failure = text;
      continue;
    }
    std::string reason;
    found = read_description(response.body, reason);
    if (found) {
      last_failure.reset();
      break;
    }
    last_failure = reason;
  }
  if (!found) {
    throw UpdateError(
        last_failure.value_or("Could not fetch a valid release JSON from the remote"));
  }
  const auto current = parse_semantic_version(strip_leading_v(inputs.current_version));
  if (current && compare_versions(found->second, *current) != std::strong_ordering::greater)
    return std::nullopt;
  ReleaseDescription& description = found->first;
  FoundRelease release;
  release.version = std::string(strip_leading_v(description.version));
  release.notes = description.notes;
  if (description.pub_date) release.date = utc_whole_seconds(*description.pub_date);
  if (description.platforms) {
    const std::string full = inputs.target + "-" + inputs.arch + "-" + inputs.bundle_type;
    const std::string short_key = inputs.target + "-" + inputs.arch;
    const PlatformEntry* entry = nullptr;
    for (const std::string& key : {full, short_key}) {
      if (auto it = description.platforms->find(key); it != description.platforms->end()) {
        entry = &it->second;
        break;
      }
    }
    if (entry == nullptr) {
      throw UpdateError("the platform " + full + " and " + short_key +
                        " was not found in the response `platforms` object: " +
                        json::to_string(*description.platforms));
    }
    release.url = entry->url;
    release.signature = entry->signature;
  } else {
    release.url = *description.url;
    release.signature = *description.signature;
  }
  return release;
}

}  // namespace vesk::desktop::updates
