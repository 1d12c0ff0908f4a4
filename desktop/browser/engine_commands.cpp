#include "desktop/browser/engine_commands.hpp"

#include <cstdlib>

#include "desktop/bots/home/engine_install_guard.hpp"
#include "desktop/browser/engine_install_error.hpp"
#include "desktop/browser/engine_manifest.hpp"

namespace vesk::desktop::browser {
namespace fs = std::filesystem;
using ipc::State;

BrowserEngine::BrowserEngine(fs::path home, std::string manifest_url,
                             std::function<EngineInstallSettings()> settings, Origin origin)
    : home_(std::move(home)),
      manifest_url_(std::move(manifest_url)),
      settings_(std::move(settings)),
      origin_(std::move(origin)) {}

EngineStatus BrowserEngine::status() const {
  return engine_status(home_);
}

void BrowserEngine::connect_host(HostHooks hooks) {
  std::lock_guard lock(hooks_mutex_);
  hooks_ = std::move(hooks);
}

BrowserEngine::HostHooks BrowserEngine::hooks() const {
  std::lock_guard lock(hooks_mutex_);
  return hooks_;
}

EngineStatus BrowserEngine::install(bool force, const EngineProgressSink& progress) {
  auto guard = bots::try_take_install_guard(busy_);
  if (!guard) throw EngineInstallError::busy();
#if !(defined(__linux__) && defined(__x86_64__))
  throw EngineInstallError::unsupported_platform();
#endif
  const HostHooks host = hooks();
  if (host.stop_host) host.stop_host();
  if (origin_.signed_download) {
    install_engine(home_, manifest_url_, force, progress, settings_());
  } else {
    install_build_engine(home_, origin_.build_archive, origin_.build_version, force, progress);
  }
  if (host.settle_after_install) host.settle_after_install();
  return status();
}

EngineStatus BrowserEngine::remove() {
  auto guard = bots::try_take_install_guard(busy_);
  if (!guard) throw EngineInstallError::busy();
  const HostHooks host = hooks();
  if (host.stop_host) host.stop_host();
  if (const std::error_code error = remove_engine_files(home_))
    throw EngineInstallError::write(engine_dir(home_), error);
  return status();
}

void register_engine_commands(ipc::CommandTable& table) {
  table.add("browser_engine_status", {"engine"},
            " Whether a browser engine is installed, which build, and where its host program is.",
            [](State<BrowserEngine> engine) { return engine->status(); });
  table.add("browser_engine_install", {"engine", "app", "force"},
            " Installs the published browser engine (again, with `force`); progress arrives as "
            "\"browser-engine-progress\" events before the answer.",
            [](State<BrowserEngine> engine, ipc::AppHandle& app, bool force) {
              return engine->install(force, [&app](const EngineProgress& progress) {
                ipc::emit(app, BrowserEngineProgress{progress});  // a failed send is ignored
              });
            });
  table.add("browser_engine_remove", {"engine"},
            " Removes the installed browser engine and answers the status after it.",
            [](State<BrowserEngine> engine) { return engine->remove(); });
}

void declare_engine_events(ipc::EventRegistry& registry) {
  registry.record<BrowserEngineProgress>();
}

fs::path build_engine_archive() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return (error ? fs::path() : program.parent_path()) / kBuildEngineArchive;
}

void start_browser_engine(ipc::AppHandle& app, const fs::path& home) {
  const char* from_environment = std::getenv("VESK_ENGINE_MANIFEST_URL");
  BrowserEngine::Origin origin{false, build_engine_archive(), std::string(kBuildEngineVersion)};
  // Without a key, the build's own engine when it is beside the program. A key that is given
  // names the signed download: one that is no minisign key refuses the install with the reason.
  try {
    origin.signed_download = !configured_updater_key().empty();
  } catch (const EngineInstallError&) {
    origin.signed_download = true;
  }
  app.states().manage(std::make_shared<BrowserEngine>(
      home,
      manifest_url(from_environment != nullptr ? std::optional<std::string_view>(from_environment)
                                               : std::nullopt),
      [] {
        return EngineInstallSettings{app_updater_public_key(), engine_http_settings()};
      },
      std::move(origin)));
}

}  // namespace vesk::desktop::browser
