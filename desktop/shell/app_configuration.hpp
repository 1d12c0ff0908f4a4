// The program's configuration document: identity, window, security, bundle and updater settings,
// fixed at build time. Its JSON text is kept whole because the browser-engine installer reads
// `plugins` -> `updater` -> `pubkey` from it to verify its downloads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::shell {
namespace json = vesk::core::json;

struct BuildSettings {
  std::string dev_url;
  std::string frontend_dist;
  std::string before_dev_command;
  std::string before_build_command;
};
VESK_JSON_RECORD(BuildSettings, .module("vesk_desktop::shell::app_configuration")
    .fields(VESK_FIELD(dev_url), VESK_FIELD(frontend_dist), VESK_FIELD(before_dev_command),
            VESK_FIELD(before_build_command)))

struct DeclaredWindow {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};
VESK_JSON_RECORD(DeclaredWindow, .module("vesk_desktop::shell::app_configuration")
    .fields(VESK_FIELD(label), VESK_FIELD(title), VESK_FIELD(width), VESK_FIELD(height),
            VESK_FIELD(min_width), VESK_FIELD(min_height)))

struct SecuritySettings {
  std::optional<std::string> csp;  // none: no policy of the shell's own
};
VESK_JSON_RECORD(SecuritySettings, .module("vesk_desktop::shell::app_configuration").fields(VESK_FIELD(csp)))

struct AppSettings {
  std::vector<DeclaredWindow> windows;
  SecuritySettings security;
};
VESK_JSON_RECORD(AppSettings, .module("vesk_desktop::shell::app_configuration")
    .fields(VESK_FIELD(windows), VESK_FIELD(security)))

struct BundleSettings {
  bool active = true;
  std::string targets;
  bool create_updater_artifacts = true;
  std::map<std::string, std::string> resources;
  std::vector<std::string> icon;
};
VESK_JSON_RECORD(BundleSettings, .module("vesk_desktop::shell::app_configuration")
    .fields(VESK_FIELD(active), VESK_FIELD(targets), VESK_FIELD(create_updater_artifacts),
            VESK_FIELD(resources), VESK_FIELD(icon)))

struct UpdaterWindowsSettings {
  std::string install_mode;
};
VESK_JSON_RECORD(UpdaterWindowsSettings, .module("vesk_desktop::shell::app_configuration")
    .fields(VESK_FIELD(install_mode)))

// What the update service uses: where to ask for updates and the key that verifies packages.
struct UpdaterSettings {
  // Standard Base64 of a minisign public key file (152 characters); empty in a build made
  // without one, where updates cannot be verified and so are not offered.
  std::string pubkey;
  // URL templates; the updater fills in {{target}}, {{arch}} and {{current_version}}.
  std::vector<std::string> endpoints;
  UpdaterWindowsSettings windows;
};
VESK_JSON_RECORD(UpdaterSettings, .module("vesk_desktop::shell::app_configuration")
    .fields(VESK_FIELD(pubkey), VESK_FIELD(endpoints), VESK_FIELD(windows)))

struct PluginSettings {
  UpdaterSettings updater;
};
VESK_JSON_RECORD(PluginSettings, .module("vesk_desktop::shell::app_configuration").fields(VESK_FIELD(updater)))

struct ConfigurationDocument {
  std::string product_name;
  std::string version;
  std::string identifier;
  BuildSettings build;
  AppSettings app;
  BundleSettings bundle;
  PluginSettings plugins;
};
VESK_JSON_RECORD(ConfigurationDocument, .module("vesk_desktop::shell::app_configuration")
    .fields(VESK_FIELD(product_name), VESK_FIELD(version), VESK_FIELD(identifier), VESK_FIELD(build),
            VESK_FIELD(app), VESK_FIELD(bundle), VESK_FIELD(plugins)))

// The document's JSON text, made once from the build's constants.
std::string_view configuration_text();

}  // namespace vesk::desktop::shell
