// The installed browser engine under the home folder: its folder and the names in it, the state
// the front end and the host start read from it (`EngineStatus`), and its removal. Everything here
// is blocking file work.
//
//   home/engine/current/vesk-browser-host   the host program; its presence means "installed"
//   home/engine/current/engine.json         the engine's own {version, protocol}
//   home/engine/previous-current            the engine the last install replaced
//   home/engine/release-V[.partial]         an install on its way (unpacking, then moving)
//   home/engine/downloads/engine.tar.gz.part the archive while it downloads
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "browser_protocol/messages.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::browser {
namespace json = vesk::core::json;

// The host link protocol this program speaks; only an engine stating exactly this one is usable.
using browser_protocol::kEngineProtocol;
// This build's platform key, in the manifest's address and compared with its platform.
inline constexpr std::string_view kEnginePlatform = "linux-x64";
inline constexpr std::string_view kHostProgramName = "vesk-browser-host";
inline constexpr std::string_view kEngineInfoName = "engine.json";
// The engine build this program was built with (the build names it), and its archive's name
// beside the program.
inline constexpr std::string_view kBuildEngineVersion = VESK_ENGINE_VERSION;
inline constexpr std::string_view kBuildEngineArchive =
    "vesk-browser-engine-" VESK_ENGINE_VERSION "-linux-x64.tar.gz";

// engine.json; both members may be missing or null, others are skipped.
struct Info {
  std::optional<std::string> version;
  std::optional<uint32_t> protocol;
  bool operator==(const Info&) const = default;
};
VESK_JSON_RECORD(Info, .module("vesk_ide_lib::browser::engine_files")
                           .object_only()
                           .fields(VESK_FIELD(version), VESK_FIELD(protocol)))

enum class EngineState { Missing, Ready, Outdated };
VESK_JSON_UNIT_ENUM(
    EngineState,
    .module("vesk_ide_lib::browser::engine_files")
        .variants(VESK_UNIT(Missing),
                  VESK_UNIT(Ready).doc(" There, and speaking the protocol this app speaks."),
                  VESK_UNIT(Outdated).doc(
                      " There, but built for another protocol: it has to be installed again.")))

struct EngineStatus {
  EngineState state = EngineState::Missing;
  std::optional<std::string> version;
  std::string path;
  bool operator==(const EngineStatus&) const = default;
};
VESK_JSON_RECORD(EngineStatus,
                 .module("vesk_ide_lib::browser::engine_files")
                     .fields(VESK_FIELD(state),
                             VESK_FIELD(version).doc(" Which build is installed, when it says."),
                             VESK_FIELD(path).doc(" Where the host program is, or would be.")))

std::filesystem::path engine_dir(const std::filesystem::path& home);
std::filesystem::path engine_current_dir(const std::filesystem::path& home);
std::filesystem::path host_program_path(const std::filesystem::path& home);

// What is installed; never fails (an unreadable engine.json reads as outdated, without version).
EngineStatus engine_status(const std::filesystem::path& home);

// Deletes engine/current (a link there alone, never what it points to), every "release-" entry
// and engine/previous-current; engine/downloads and anything else stay. Answers the first error.
std::error_code remove_engine_files(const std::filesystem::path& home);

}  // namespace vesk::desktop::browser
