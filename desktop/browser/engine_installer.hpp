// `install_engine`: brings the engine under the home folder up to the build the engine server
// publishes. It verifies the signed manifest, skips the download when that build is installed and
// ready, streams the archive to a part file while hashing it, unpacks it into a staging folder
// (regular files and folders only, nothing outside it, modes 0755 or 0644), checks the unpacked
// engine against the manifest, and switches engine/current to it, keeping the replaced engine as
// engine/previous-current. Blocking; the install command runs it while holding the busy mark and
// with the browser host stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/http/http_client.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::browser {
namespace json = vesk::core::json;

enum class EnginePhase { Downloading, Verifying, Unpacking, Done };
VESK_JSON_UNIT_ENUM(EnginePhase, .module("vesk_ide_lib::browser::engine_installer")
                                     .variants(VESK_UNIT(Downloading), VESK_UNIT(Verifying),
                                               VESK_UNIT(Unpacking), VESK_UNIT(Done)))

struct EngineProgress {
  EnginePhase phase = EnginePhase::Done;
  uint32_t received = 0;
  uint32_t total = 0;
  bool operator==(const EngineProgress&) const = default;
};
VESK_JSON_RECORD(
    EngineProgress,
    .module("vesk_ide_lib::browser::engine_installer")
        .doc(" How far an install has got, in bytes. `total` is zero while it is not known. (The "
             "sizes are unsigned 32-bit integers\n"
             " because the interface contract cannot carry 64-bit integers; an engine is far "
             "below 4 GB.)")
        .fields(VESK_FIELD(phase), VESK_FIELD(received), VESK_FIELD(total)))

using EngineProgressSink = std::function<void(const EngineProgress&)>;

// What an install reads besides its arguments: the verifying key, the client settings, the
// archive's stall limit and the clock that spaces the download's progress values.
struct EngineInstallSettings {
  std::string public_key;  // standard Base64 of the minisign key file
  core::http::HttpSettings http;
  std::chrono::seconds stall_limit{30};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

inline constexpr std::chrono::milliseconds kProgressInterval{200};
inline constexpr size_t kArchiveChunk = 65'536;

// Throws EngineInstallError.
void install_engine(const std::filesystem::path& home, const std::string& manifest_address,
                    bool force, const EngineProgressSink& progress,
                    const EngineInstallSettings& settings);

// Installs the engine archive a build was made with (`version`, the protocol this program
// speaks), from the program's own folder: as trusted as the program, so no signature is asked of
// it. Skipped when that build is installed and ready, unless `force`. Throws EngineInstallError.
void install_build_engine(const std::filesystem::path& home, const std::filesystem::path& archive,
                          const std::string& version, bool force,
                          const EngineProgressSink& progress);

// Moves `release` to engine/current, the engine there to engine/previous-current (put back when
// the second move fails). Throws EngineInstallError (Write).
void swap_engine_current(const std::filesystem::path& home, const std::filesystem::path& release);

// Deletes every "release-" entry of the engine folder but `release`; never fails.
void remove_old_releases(const std::filesystem::path& engine_folder,
                         const std::filesystem::path& release);

}  // namespace vesk::desktop::browser
