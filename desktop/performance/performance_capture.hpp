// Performance capture: a rolling five-minute window of the desktop program's behaviour, recorded
// on the user's request while the setting `performance.enabled` is on.
//
// One app-wide instance, created empty before the shell is built. While recording, a sampler
// thread ("vesk-performance-capture", one per started capture) takes a sample every 2 seconds:
// the program's own and the system's figures, and every 8th tick the terminal daemon's session
// totals; it publishes the tick's metrics to the live stream. The front end reports its UI delays
// (kept as the largest per 250 ms) and observations (at most 3,000). Rows older than 300 seconds
// are dropped at every tick and report. A generation number ties every report, discard and copy
// to the capture its caller saw. The capture's lock is always taken before the settings store's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/performance/live_server.hpp"
#include "desktop/performance/performance_records.hpp"

namespace vesk::desktop::config {
class ConfigStore;
}

namespace vesk::desktop::performance {

class ProcessMetricsReader;

enum class PerformanceErrorKind { NotEnabled, StartFailed, NoData, ExportBusy, NotStopped, SaveFailed };

// Its text is the whole message the front end receives.
class PerformanceError : public std::runtime_error {
 public:
  explicit PerformanceError(PerformanceErrorKind kind);
  PerformanceErrorKind kind() const { return kind_; }

 private:
  PerformanceErrorKind kind_;
};

using MonotonicInstant = std::chrono::steady_clock::time_point;

struct CaptureClock {
  std::function<MonotonicInstant()> monotonic;
  std::function<int64_t()> unix_ms;  // wall clock, whole milliseconds since the Unix epoch
  static CaptureClock system();
};

struct CaptureOptions {
  CaptureClock clock = CaptureClock::system();
  // Off in tests that drive the ticks themselves through `sample_tick`.
  bool sampler_thread = true;
};

// What the sampler reads besides the program's own figures.
struct SamplerSources {
  // The terminal daemon's session totals, within 2 seconds; unset when there is no local daemon.
  std::function<std::optional<DaemonSessionsSample>()> daemon_usage;
};

// The rows of one export, taken under the lock.
struct ExportSnapshot {
  PerformanceReport report;  // rows and `exported_unix_ms`; the header is the exporter's
  uint32_t generation = 0;
  bool recording = false;
};

class PerformanceCapture {
 public:
  explicit PerformanceCapture(CaptureOptions options = {});
  // Ends the recording, its sampler and its live stream.
  ~PerformanceCapture();
  PerformanceCapture(const PerformanceCapture&) = delete;
  PerformanceCapture& operator=(const PerformanceCapture&) = delete;

  PerformanceStatus status() const;
  bool recording() const;

  // `enabled` reads the setting; it is asked under the capture's lock. Start throws
  // PerformanceError (NotEnabled, StartFailed); starting a running capture changes nothing.
  PerformanceStatus start(const std::function<bool()>& enabled, SamplerSources sources);
  // Stops recording and the live stream; the rows stay.
  PerformanceStatus stop();
  // Unusable or outdated reports are dropped silently.
  void report_ui_delay(uint32_t generation, uint32_t delay_ms);
  void report_ui_observations(uint32_t generation, const std::vector<UiObservationInput>& observations);
  // Throws PerformanceError NotStopped while recording or for another generation.
  PerformanceStatus discard(uint32_t generation);
  // The live stream's address and token while recording with the setting on and a stream up.
  std::optional<LiveCredentials> live_connection(const std::function<bool()>& enabled) const;
  // The same, only while `generation` is the one recording.
  std::optional<LiveCredentials> live_connection_of(uint32_t generation,
                                                    const std::function<bool()>& enabled) const;
  // After a settings change: when `enabled` says no, recording and the live stream end (rows stay).
  void stop_if_disabled(const std::function<bool()>& enabled);

  // One sampler tick of `generation`, the thread's own step without its sleep: false once that
  // capture no longer records. `reader` may be null (no process or system figures).
  bool sample_tick(uint32_t generation, uint64_t counter, const SamplerSources& sources,
                   ProcessMetricsReader* reader);

  // Export: the export lock, taken without waiting (not owned when another export holds it), and
  // the snapshot (throws PerformanceError NoData when the window holds no row).
  std::unique_lock<std::mutex> try_lock_export();
  ExportSnapshot export_snapshot();
  int64_t unix_now() const { return clock_.unix_ms(); }

 private:
  template <class T>
  struct Stored {
    MonotonicInstant at;
    T row;
  };

  PerformanceStatus status_locked() const;
  void trim_locked(MonotonicInstant now);
  void clear_rows_locked();
  void run_sampler(uint32_t generation, SamplerSources sources);
  bool records_locked(uint32_t generation) const { return active_ && generation_ == generation; }

  CaptureClock clock_;
  bool sampler_thread_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // ends a sampler's sleep when its capture ends
  std::deque<Stored<PerformanceSample>> samples_;
  std::deque<Stored<UiDelaySample>> ui_delays_;
  std::deque<Stored<UiObservationSample>> ui_observations_;
  std::unique_ptr<LiveServer> live_;
  LiveUiSummary maxima_;
  uint32_t generation_ = 0;
  bool active_ = false;
  std::vector<std::thread> samplers_;

  std::mutex export_mutex_;
};

// Ends a running recording when the settings have performance capture turned off. Takes the
// capture's lock first, asks the store, and stops the live stream after releasing the lock.
void stop_capture_if_disabled(PerformanceCapture& capture, const config::ConfigStore& store);

}  // namespace vesk::desktop::performance
