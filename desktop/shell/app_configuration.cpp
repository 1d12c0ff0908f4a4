#include "desktop/shell/app_configuration.hpp"

#include "desktop/shell/app_context.hpp"

// Set by the build (cache variables VESK_UPDATE_SERVER and VESK_UPDATER_PUBKEY).
#ifndef VESK_UPDATE_SERVER
#error "VESK_UPDATE_SERVER must be defined by the build"
#endif
#ifndef VESK_UPDATER_PUBKEY
#error "VESK_UPDATER_PUBKEY must be defined by the build"
#endif

namespace vesk::desktop::shell {
namespace {

ConfigurationDocument document() {
  ConfigurationDocument doc;
  doc.product_name = kProductName;
  doc.version = kVersion;
  doc.identifier = kIdentifier;
  doc.build = {"http://127.0.0.1:1420", "../web/dist", "npm --prefix ../web run dev", "npm --prefix ../web run build"};
  doc.app.windows.push_back({std::string(kMainWindow.label), std::string(kMainWindow.title), kMainWindow.width,
                             kMainWindow.height, kMainWindow.min_width, kMainWindow.min_height});
  doc.bundle.targets = "all";
  doc.bundle.resources = {{"remote-server-assets/", "remote-server/"}};
  doc.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  doc.plugins.updater.pubkey = VESK_UPDATER_PUBKEY;
  doc.plugins.updater.endpoints = {
      std::string(VESK_UPDATE_SERVER) + "/api/update/{{target}}/{{arch}}/{{current_version}}?channel=stable"};
  doc.plugins.updater.windows.install_mode = "passive";
  return doc;
}

}  // namespace

std::string_view configuration_text() {
  static const std::string text = json::to_string_pretty(document());
  return text;
}

}  // namespace vesk::desktop::shell
