// The engine manifest: the small signed JSON document on the engine server that says which build
// is published for this platform and where its archive is. Fetching it and its detached minisign
// signature, checking that signature with the updater's key, and checking the manifest's fields.
// Every failure is an EngineInstallError, raised before anything is downloaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::browser {
namespace json = vesk::core::json;

// The built-in engine server; VESK_ENGINE_MANIFEST_URL replaces the whole manifest address.
inline constexpr std::string_view kEngineServer = "https://updates.vesk.dev/engine";
inline constexpr size_t kDocumentCap = size_t(10) << 20;

// All seven members are required; others are skipped.
struct EngineManifest {
  std::string version;
  uint32_t protocol = 0;
  std::string platform;
  std::string cef;  // the Chromium version inside the build; read, not used
  std::string archive;
  std::string sha256;
  uint64_t size = 0;
};
VESK_JSON_RECORD(EngineManifest, .fields(VESK_FIELD(version), VESK_FIELD(protocol),
                                         VESK_FIELD(platform), VESK_FIELD(cef), VESK_FIELD(archive),
                                         VESK_FIELD(sha256), VESK_FIELD(size)))

// The manifest address: `from_environment` unchanged when it is given as UTF-8 text (empty too),
// otherwise the built-in one.
std::string manifest_url(std::optional<std::string_view> from_environment);

// The HTTP client settings of every engine request: https or http, on every redirect (at most
// 10); the test CA of VESK_TEST_CA_FILE when one is named.
core::http::HttpSettings engine_http_settings();

// The whole body of a GET (within 60 s, at most 10 MiB).
std::string fetch_document(const std::string& url, const core::http::HttpSettings& settings);

// Why a fetch failed: the client's own description of a failure (`detail`), or the status of an
// answer that is no success, or its size past the cap.
std::string fetch_failure_text(const core::http::HttpOutcome& outcome, const std::string& detail);

// The updater's public key as the program is given it, unchecked: empty when it has none. Throws
// EngineInstallError (Unsigned) when the compiled-in configuration does not read.
std::string configured_updater_key();

// The updater's minisign public key (standard Base64 of the key file) compiled into the program,
// checked to be a minisign key before anything is fetched. Throws EngineInstallError (Unsigned).
std::string app_updater_public_key();

// Trimmed, strictly padded standard Base64 of UTF-8 text; else "{label} is not base64|text".
std::string decode_base64_text(std::string_view text, std::string_view label);

// The signature document verifies `manifest` exactly as received with `key` (prehashed form only).
void verify_manifest_signature(std::string_view key, std::string_view manifest,
                               std::string_view signature);

EngineManifest parse_engine_manifest(std::string_view text);

void check_manifest_fields(const EngineManifest& manifest, uint32_t expected_protocol);

// The archive's address: absolute, or resolved against the manifest's address.
std::string archive_url(const EngineManifest& manifest, const std::string& manifest_address);

}  // namespace vesk::desktop::browser
