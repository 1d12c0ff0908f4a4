// The records of performance capture: what the front end sees and sends (`PerformanceStatus`,
// `UiObservationKind`, `UiObservationInput`, `LiveCredentials`), the exported report with its
// rows, and the record of one live metrics event. The report and the live record keep snake_case
// keys; an observation's kind stays camelCase inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::performance {
namespace json = vesk::core::json;

struct PerformanceStatus {
  bool active = false;
  uint32_t generation = 0;
  bool has_data = false;
  bool operator==(const PerformanceStatus&) const = default;
};
VESK_JSON_RECORD(PerformanceStatus, .module("vesk_ide_lib::performance")
                                        .fields(VESK_FIELD(active), VESK_FIELD(generation),
                                                VESK_FIELD(has_data)))

enum class UiObservationKind { FrameGap, InputToFrame, TeamNodeExpand, TeamPan, BotStream };
VESK_JSON_UNIT_ENUM(UiObservationKind,
                    .module("vesk_ide_lib::performance")
                        .variants(VESK_UNIT(FrameGap), VESK_UNIT(InputToFrame),
                                  VESK_UNIT(TeamNodeExpand), VESK_UNIT(TeamPan),
                                  VESK_UNIT(BotStream)))

struct UiObservationInput {
  UiObservationKind kind = UiObservationKind::FrameGap;
  uint32_t duration_ms = 0;
  uint32_t age_ms = 0;
  bool operator==(const UiObservationInput&) const = default;
};
VESK_JSON_RECORD(UiObservationInput, .module("vesk_ide_lib::performance")
                                         .closed()
                                         .fields(VESK_FIELD(kind), VESK_FIELD(duration_ms),
                                                 VESK_FIELD(age_ms)))

// The address and bearer token of one capture's live stream. Never logged: the token is
// capability material.
struct LiveCredentials {
  std::string url;
  std::string token;
  bool operator==(const LiveCredentials&) const = default;
};
VESK_JSON_RECORD(LiveCredentials,
                 .module("vesk_ide_lib::performance::live")
                     .doc(" This token is capability material and intentionally not printable "
                          "with Debug.")
                     .fields(VESK_FIELD(url), VESK_FIELD(token)))

// ----- report and live rows (snake_case) --------------------------------------------------------

struct DaemonSessionsSample {
  uint64_t running_sessions = 0;
  uint64_t rss_kib = 0;
  uint64_t live_process_cpu_time_ms = 0;
  bool operator==(const DaemonSessionsSample&) const = default;
};
VESK_JSON_RECORD(DaemonSessionsSample,
                 .rename(json::Rename::Snake)
                     .fields(VESK_FIELD(running_sessions), VESK_FIELD(rss_kib),
                             VESK_FIELD(live_process_cpu_time_ms)))

// The desktop program's own figures at a tick; a figure that could not be read is none.
struct ProcessSample {
  std::optional<uint64_t> cpu_time_ms;
  std::optional<uint64_t> rss_kib;
  std::optional<uint64_t> threads;
  std::optional<uint64_t> open_fds;
  bool operator==(const ProcessSample&) const = default;
};
VESK_JSON_RECORD(ProcessSample, .rename(json::Rename::Snake)
                                    .fields(VESK_FIELD(cpu_time_ms), VESK_FIELD(rss_kib),
                                            VESK_FIELD(threads), VESK_FIELD(open_fds)))

struct SystemSample {
  std::optional<double> load_1m;
  std::optional<uint64_t> mem_available_kib;
  bool operator==(const SystemSample&) const = default;
};
VESK_JSON_RECORD(SystemSample, .rename(json::Rename::Snake)
                                   .fields(VESK_FIELD(load_1m), VESK_FIELD(mem_available_kib)))

// The same figures as they travel in a live record: a figure that could not be read is left out.
struct LiveProcessSample {
  std::optional<uint64_t> cpu_time_ms;
  std::optional<uint64_t> rss_kib;
  std::optional<uint64_t> threads;
  std::optional<uint64_t> open_fds;
};
VESK_JSON_RECORD(LiveProcessSample,
                 .rename(json::Rename::Snake)
                     .fields(VESK_FIELD(cpu_time_ms).skip_if_none(),
                             VESK_FIELD(rss_kib).skip_if_none(), VESK_FIELD(threads).skip_if_none(),
                             VESK_FIELD(open_fds).skip_if_none()))

struct LiveSystemSample {
  std::optional<double> load_1m;
  std::optional<uint64_t> mem_available_kib;
};
VESK_JSON_RECORD(LiveSystemSample, .rename(json::Rename::Snake)
                                       .fields(VESK_FIELD(load_1m).skip_if_none(),
                                               VESK_FIELD(mem_available_kib).skip_if_none()))

struct PerformanceSample {
  int64_t unix_ms = 0;
  std::optional<DaemonSessionsSample> daemon_sessions;
  std::optional<ProcessSample> process;
  std::optional<SystemSample> system;
  bool operator==(const PerformanceSample&) const = default;
};
VESK_JSON_RECORD(PerformanceSample, .rename(json::Rename::Snake)
                                        .fields(VESK_FIELD(unix_ms), VESK_FIELD(daemon_sessions),
                                                VESK_FIELD(process), VESK_FIELD(system)))

struct UiDelaySample {
  int64_t unix_ms = 0;
  uint32_t delay_ms = 0;
  bool operator==(const UiDelaySample&) const = default;
};
VESK_JSON_RECORD(UiDelaySample, .rename(json::Rename::Snake)
                                    .fields(VESK_FIELD(unix_ms), VESK_FIELD(delay_ms)))

struct UiObservationSample {
  int64_t unix_ms = 0;
  UiObservationKind kind = UiObservationKind::FrameGap;
  uint32_t duration_ms = 0;
  bool operator==(const UiObservationSample&) const = default;
};
VESK_JSON_RECORD(UiObservationSample, .rename(json::Rename::Snake)
                                          .fields(VESK_FIELD(unix_ms), VESK_FIELD(kind),
                                                  VESK_FIELD(duration_ms)))

struct PerformanceReport {
  uint32_t schema_version = 2;
  std::string vesk_version;
  std::string os;
  std::string arch;
  int64_t exported_unix_ms = 0;
  std::vector<PerformanceSample> samples;
  std::vector<UiDelaySample> ui_delays;
  std::vector<UiObservationSample> ui_observations;
  bool operator==(const PerformanceReport&) const = default;
};
VESK_JSON_RECORD(PerformanceReport,
                 .rename(json::Rename::Snake)
                     .fields(VESK_FIELD(schema_version), VESK_FIELD(vesk_version), VESK_FIELD(os),
                             VESK_FIELD(arch), VESK_FIELD(exported_unix_ms), VESK_FIELD(samples),
                             VESK_FIELD(ui_delays), VESK_FIELD(ui_observations)))

// The front end's largest figures since the previous tick.
struct LiveUiSummary {
  std::optional<uint32_t> max_heartbeat_delay_ms;
  std::optional<uint32_t> max_frame_gap_ms;
  std::optional<uint32_t> max_input_to_frame_ms;
  bool team_node_expanded = false;
  bool team_panned = false;
  bool bot_stream_seen = false;
  bool operator==(const LiveUiSummary&) const = default;
};
VESK_JSON_RECORD(LiveUiSummary,
                 .rename(json::Rename::Snake)
                     .fields(VESK_FIELD(max_heartbeat_delay_ms), VESK_FIELD(max_frame_gap_ms),
                             VESK_FIELD(max_input_to_frame_ms), VESK_FIELD(team_node_expanded),
                             VESK_FIELD(team_panned), VESK_FIELD(bot_stream_seen)))

struct LiveMetrics {
  uint32_t schema_version = 1;
  int64_t unix_ms = 0;
  LiveUiSummary ui;
  std::optional<DaemonSessionsSample> daemon_sessions;
  std::optional<LiveProcessSample> process;
  std::optional<LiveSystemSample> system;
};
VESK_JSON_RECORD(LiveMetrics, .rename(json::Rename::Snake)
                                  .fields(VESK_FIELD(schema_version), VESK_FIELD(unix_ms),
                                          VESK_FIELD(ui), VESK_FIELD(daemon_sessions).skip_if_none(),
                                          VESK_FIELD(process).skip_if_none(),
                                          VESK_FIELD(system).skip_if_none()))

}  // namespace vesk::desktop::performance
