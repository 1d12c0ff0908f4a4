// The engine commands (`browser_engine_status`, `browser_engine_install`, `browser_engine_remove`),
// the event "browser-engine-progress", and the engine's app-wide state: the home folder, the
// manifest address, and the busy mark that lets one install or removal run at a time (a second
// one is refused at once, never kept waiting).
//
// Install and removal first stop a running browser host and, after an install, settle the
// browser's state; the browser service plugs both in through `HostHooks` (nothing runs while
// none is connected).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "core/json/json.hpp"
#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/engine_installer.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::browser {

struct BrowserEngineProgress {
  EngineProgress progress;
  bool operator==(const BrowserEngineProgress&) const = default;
};
VESK_JSON_RECORD(BrowserEngineProgress, .module("vesk_ide_lib::browser::engine_commands")
                                            .doc(" Sent while the engine downloads and unpacks.")
                                            .fields(VESK_FIELD(progress)))

// Where installs come from: the signed download when the program has a key to verify it, else
// the engine archive the build was made with, beside the program, when it is there.
struct EngineOrigin {
  bool signed_download = true;
  std::filesystem::path build_archive;
  std::string build_version;
};

class BrowserEngine {
 public:
  using Origin = EngineOrigin;
  struct HostHooks {
    // Ends a running host: the service forgets its link and pages, says "stopped" and announces.
    std::function<void()> stop_host;
    // After a successful install, when no host runs: status "stopped", error cleared, announced.
    std::function<void()> settle_after_install;
  };

  // `settings` is asked anew for each install (the key, the client settings).
  BrowserEngine(std::filesystem::path home, std::string manifest_url,
                std::function<EngineInstallSettings()> settings, Origin origin = {});

  void connect_host(HostHooks hooks);

  EngineStatus status() const;
  // Both throw EngineInstallError (`Busy` while another install or removal runs).
  EngineStatus install(bool force, const EngineProgressSink& progress);
  EngineStatus remove();
  // Whether an install or removal holds the busy mark now (a host start is refused meanwhile).
  bool busy() const { return busy_.load(); }

  const std::filesystem::path& home() const { return home_; }
  const std::string& manifest_url() const { return manifest_url_; }

 private:
  HostHooks hooks() const;

  std::filesystem::path home_;
  std::string manifest_url_;
  std::function<EngineInstallSettings()> settings_;
  Origin origin_;
  std::atomic<bool> busy_{false};
  mutable std::mutex hooks_mutex_;
  HostHooks hooks_;
};

void register_engine_commands(ipc::CommandTable& table);
void declare_engine_events(ipc::EventRegistry& registry);

// The engine archive of this build in the program's own folder (where the build and an install
// put it), found or not.
std::filesystem::path build_engine_archive();

// Registers the engine's state for the home folder; the manifest address is the built-in one or
// VESK_ENGINE_MANIFEST_URL. Starts nothing.
void start_browser_engine(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::browser
