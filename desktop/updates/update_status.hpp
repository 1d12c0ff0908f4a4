// The update status the front end sees (`UpdateStatus` with its `UpdatePhase`) and the payload of
// the event `update-status-changed`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json/json.hpp"

namespace vesk::desktop::updates {
namespace json = vesk::core::json;

struct PhaseUnsupported {
  bool operator==(const PhaseUnsupported&) const = default;
};
struct PhaseIdle {
  bool operator==(const PhaseIdle&) const = default;
};
struct PhaseChecking {
  bool operator==(const PhaseChecking&) const = default;
};
struct PhaseUpToDate {
  bool operator==(const PhaseUpToDate&) const = default;
};
struct PhaseAvailable {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  bool operator==(const PhaseAvailable&) const = default;
};
struct PhaseDownloading {
  std::string version;
  std::optional<uint32_t> percent;
  bool operator==(const PhaseDownloading&) const = default;
};
struct PhaseReadyToRestart {
  std::string version;
  bool operator==(const PhaseReadyToRestart&) const = default;
};
struct PhaseFailed {
  bool operator==(const PhaseFailed&) const = default;
};

struct UpdatePhase
    : std::variant<PhaseUnsupported, PhaseIdle, PhaseChecking, PhaseUpToDate, PhaseAvailable,
                   PhaseDownloading, PhaseReadyToRestart, PhaseFailed> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(UpdatePhase,
    .module("vesk_ide_lib::updates::update_state")
    .doc(" Where an update stands. The screen shows each case in its own words.")
    .tag("kind")
    .variants(json::unit<PhaseUnsupported>("Unsupported").doc(" This copy cannot replace itself, so Vesk does not look for updates."),
              json::unit<PhaseIdle>("Idle").doc(" Nothing has been checked yet, or checks are off."),
              json::unit<PhaseChecking>("Checking"),
              json::unit<PhaseUpToDate>("UpToDate"),
              json::structv<PhaseAvailable>("Available", VESK_ALT_FIELD(PhaseAvailable, version),
                                            VESK_ALT_FIELD(PhaseAvailable, notes),
                                            VESK_ALT_FIELD(PhaseAvailable, date).doc(" RFC 3339, when the release was published.")),
              json::structv<PhaseDownloading>("Downloading", VESK_ALT_FIELD(PhaseDownloading, version),
                                              VESK_ALT_FIELD(PhaseDownloading, percent)
                                                  .doc(" `None` while the size of the download is unknown.")),
              json::structv<PhaseReadyToRestart>("ReadyToRestart", VESK_ALT_FIELD(PhaseReadyToRestart, version))
                  .doc(" Installed. The new version runs after a restart."),
              json::unit<PhaseFailed>("Failed").doc(" The last check or install failed. The reason is in the log.")))
// clang-format on

struct UpdateStatus {
  std::string current_version;
  std::optional<std::string> checked_at;
  UpdatePhase phase;
  bool operator==(const UpdateStatus&) const = default;
};
VESK_JSON_RECORD(UpdateStatus, .module("vesk_ide_lib::updates::update_state")
                                   .fields(VESK_FIELD(current_version),
                                           VESK_FIELD(checked_at).doc(" RFC 3339, when the last check finished."),
                                           VESK_FIELD(phase)))

struct UpdateStatusChanged {
  UpdateStatus status;
  bool operator==(const UpdateStatusChanged&) const = default;
};
VESK_JSON_RECORD(
    UpdateStatusChanged,
    .module("vesk_ide_lib::updates::update_status")
        .doc(" The update status changed: a check started or ended, or a download moved.")
        .fields(VESK_FIELD(status)))

}  // namespace vesk::desktop::updates
