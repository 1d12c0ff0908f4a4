// The program's identity and its one declared window, fixed at build time, and the application
// context built from them before the shell starts.
#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace vesk::desktop::shell {

inline constexpr std::string_view kProductName = "Vesk";
inline constexpr std::string_view kVersion = "0.9.16";
inline constexpr std::string_view kPackageName = "vesk-ide";
inline constexpr std::string_view kPackageDescription =
    "Desktop workbench for parallel coding agents in isolated git worktrees";
// Names the per-user application data folder (`$XDG_DATA_HOME/dev.vesk.ide`).
inline constexpr std::string_view kIdentifier = "dev.vesk.ide";

struct WindowSettings {
  std::string_view label = "main";
  std::string_view title = kProductName;
  int width = 1280;
  int height = 800;
  int min_width = 900;
  int min_height = 560;
};
inline constexpr WindowSettings kMainWindow{};

struct ConfigurationDocument;
struct EmbeddedAsset;

// Everything fixed at build time that the shell starts from. Read-only once made.
struct AppContext {
  std::shared_ptr<const ConfigurationDocument> configuration;  // read back from configuration_text()
  std::span<const EmbeddedAsset> assets;
};

// Reads the configuration text back and checks the constants that must parse. Throws
// ShellError(BrokenBuild) on a broken build; made once, by the start-up, on its own thread.
AppContext create_app_context();

}  // namespace vesk::desktop::shell
