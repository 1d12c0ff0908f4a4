// The installed browser engine under the home directory, and what the program knows of it:
//
//   engine/current/vesk-browser-host    the host program; its presence means an engine is installed
//   engine/current/engine.json          the engine's own description {version, protocol}
//   engine/previous-current             the engine the last install replaced
//   engine/release-<version>[.partial]  an install on its way
//   engine/downloads/                   the download folder, kept
//
// All of it is synchronous file work for the blocking pool; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json/json.hpp"

namespace vesk::desktop::browser {

// The platform key of this build, in the manifest's address and compared with its platform.
inline constexpr std::string_view kEnginePlatform = "linux-x64";
inline constexpr std::string_view kHostProgramName = "vesk-browser-host";

enum class EngineState : uint8_t { Missing, Ready, Outdated };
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

// engine.json as it is read: either member may be missing or null, others are ignored.
struct Info {
  std::optional<std::string> version;
  std::optional<uint32_t> protocol;
  bool operator==(const Info&) const = default;
};
VESK_JSON_RECORD(Info, .module("vesk_ide_lib::browser::engine_files")
                           .fields(VESK_FIELD(version), VESK_FIELD(protocol)))

std::filesystem::path engine_dir(const std::filesystem::path& home);
std::filesystem::path engine_current_dir(const std::filesystem::path& home);
std::filesystem::path host_program_path(const std::filesystem::path& home);

// Never fails: no host program is Missing; an engine.json that cannot be read or parsed is
// Outdated without a version; otherwise Ready exactly when it states the link protocol spoken here.
EngineStatus engine_status(const std::filesystem::path& home);

// Deletes engine/current (a link there alone, never what it points to), every release-* entry
// and previous-current; downloads and anything else stay. The first failure stops it and is
// returned; a missing engine folder is success.
std::error_code remove_engine_files(const std::filesystem::path& home);

}  // namespace vesk::desktop::browser
