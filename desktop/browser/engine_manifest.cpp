#include "desktop/browser/engine_manifest.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <cstdlib>

#include "core/fs/lossy_utf8.hpp"
#include "core/text/trim.hpp"
#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/engine_install_error.hpp"
#include "desktop/shell/app_configuration.hpp"
#include "desktop/updates/minisign.hpp"
#include "desktop/updates/update_commands.hpp"
#include "desktop/updates/update_service.hpp"

namespace vesk::desktop::browser {
namespace {


bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.' || c == '_';
}

struct Url {
  CURLU* handle = curl_url();
  ~Url() { curl_url_cleanup(handle); }
};

}  // namespace

std::string manifest_url(std::optional<std::string_view> from_environment) {
  // The person's address as given: the manifest's signature, not its address, says whether what
  // it publishes can be used.
  if (from_environment && core::fs::is_valid_utf8(*from_environment))
    return std::string(*from_environment);
  return std::string(kEngineServer) + "/browser-engine-manifest-" + std::string(kEnginePlatform) +
         ".json";
}

core::http::HttpSettings engine_http_settings() {
  core::http::HttpSettings settings;
  // Plain http anywhere too: the manifest is signed and the archive checked against its digest.
  settings.any_http = true;
  settings.redirect_anywhere = true;
  settings.max_redirects = 10;
  if (const char* ca = std::getenv("VESK_TEST_CA_FILE"); ca != nullptr && *ca != '\0')
    settings.extra_ca_file = ca;
  return settings;
}

std::string fetch_failure_text(const core::http::HttpOutcome& outcome, const std::string& detail) {
  if (std::holds_alternative<core::http::HttpFailure>(outcome)) return detail;
  const auto& response = std::get<core::http::HttpResponse>(outcome);
  if (response.status >= 200 && response.status <= 299 && response.over_cap)
    return "the answer is larger than 10 MiB";
  return "the server answered with status " + std::to_string(response.status);
}

std::string fetch_document(const std::string& url, const core::http::HttpSettings& settings) {
  core::http::HttpRequest request;
  request.url = url;
  request.time_limit = std::chrono::seconds(60);
  request.connect_time_limit = std::chrono::seconds(20);
  request.body_cap = kDocumentCap;
  std::string detail;
  request.failure_detail = &detail;
  core::http::HttpOutcome outcome = core::http::HttpClient(settings).send(std::move(request));
  auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (response == nullptr || response->over_cap || response->status < 200 ||
      response->status > 299) {
    throw EngineInstallError::fetch(url, fetch_failure_text(outcome, detail));
  }
  return std::move(response->body);
}

std::string configured_updater_key() {
  std::string build_key;
  try {
    build_key = json::from_str<shell::ConfigurationDocument>(shell::configuration_text())
                    .plugins.updater.pubkey;
  } catch (const json::Error& e) {
    throw EngineInstallError::unsigned_manifest(e.message());
  }
  return updates::updater_public_key(build_key);
}

std::string app_updater_public_key() {
  const std::string configured = configured_updater_key();
  if (configured.empty()) throw EngineInstallError::unsigned_manifest("the app has no public key");
  decode_base64_text(configured, "the public key");
  // The verifier reads the key as it was checked, without the white space around it.
  std::string key(core::text::trim(configured));
  try {
    updates::check_minisign_public_key(key);
  } catch (const updates::UpdateError& e) {
    throw EngineInstallError::unsigned_manifest(e.message());
  }
  return key;
}

std::string decode_base64_text(std::string_view text, std::string_view label) {
  text = core::text::trim(text);
  std::string out(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_init() < 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw EngineInstallError::unsigned_manifest(std::string(label) + " is not base64");
  }
  out.resize(length);
  if (!core::fs::is_valid_utf8(out))
    throw EngineInstallError::unsigned_manifest(std::string(label) + " is not text");
  return out;
}

void verify_manifest_signature(std::string_view key, std::string_view manifest,
                               std::string_view signature) {
  decode_base64_text(signature, "the signature");
  try {
    updates::verify_minisign(manifest, core::text::trim(signature), key, /*legacy=*/false);
  } catch (const updates::UpdateError& e) {
    throw EngineInstallError::unsigned_manifest(e.message());
  }
}

EngineManifest parse_engine_manifest(std::string_view text) {
  try {
    return json::from_str<EngineManifest>(text);
  } catch (const json::Error& e) {
    throw EngineInstallError::manifest_unusable(e.message());
  }
}

void check_manifest_fields(const EngineManifest& manifest, uint32_t expected_protocol) {
  if (manifest.platform != kEnginePlatform)
    throw EngineInstallError::wrong_platform(manifest.platform, std::string(kEnginePlatform));
  if (manifest.protocol != expected_protocol)
    throw EngineInstallError::wrong_protocol(manifest.protocol, expected_protocol);
  bool good = !manifest.version.empty() && manifest.sha256.size() == 64 && manifest.size != 0;
  for (char c : manifest.version) good = good && is_version_char(c);
  for (char c : manifest.sha256) good = good && is_hex(c);
  if (!good)
    throw EngineInstallError::manifest_unusable("the version, checksum or size is malformed");
}

std::string archive_url(const EngineManifest& manifest, const std::string& manifest_address) {
  // The parser reads C strings: a NUL would make it resolve the address before it.
  for (const std::string* address : {&manifest_address, &manifest.archive}) {
    if (address->find('\0') != std::string::npos)
      throw EngineInstallError::manifest_unusable(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  Url url;
  if (const CURLUcode code = curl_url_set(url.handle, CURLUPART_URL, manifest_address.c_str(), 0);
      code != CURLUE_OK) {
    throw EngineInstallError::manifest_unusable(curl_url_strerror(code));
  }
  // Set on a handle that holds an absolute address, a relative reference resolves against it.
  if (const CURLUcode code = curl_url_set(url.handle, CURLUPART_URL, manifest.archive.c_str(), 0);
      code != CURLUE_OK) {
    throw EngineInstallError::manifest_unusable(curl_url_strerror(code));
  }
  char* text = nullptr;
  if (const CURLUcode code = curl_url_get(url.handle, CURLUPART_URL, &text, 0); code != CURLUE_OK)
    throw EngineInstallError::manifest_unusable(curl_url_strerror(code));
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace vesk::desktop::browser
