#include "desktop/performance/performance_capture.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "desktop/config/config_store.hpp"
#include "desktop/performance/process_metrics.hpp"

namespace vesk::desktop::performance {

using namespace std::chrono_literals;

namespace {

constexpr auto kRetention = 300s;
constexpr auto kDelayBucket = 250ms;
constexpr auto kTickPeriod = 2s;
constexpr uint64_t kDaemonEvery = 8;
constexpr uint32_t kMinDelayMs = 50;
constexpr uint32_t kMaxReportedMs = 300000;
constexpr size_t kMaxObservations = 3000;
constexpr size_t kMaxObservationsPerCall = 5;

std::string_view error_text(PerformanceErrorKind kind) {
  switch (kind) {
    case PerformanceErrorKind::NotEnabled: return "Enable performance capture in Settings first";
    case PerformanceErrorKind::StartFailed: return "Could not start performance capture";
    case PerformanceErrorKind::NoData: return "Collect a performance sample before exporting";
    case PerformanceErrorKind::ExportBusy: return "A performance report is already being exported";
    case PerformanceErrorKind::NotStopped:
      return "Stop recording before discarding, or reload the current capture";
    case PerformanceErrorKind::SaveFailed: return "Could not save the performance report";
  }
  return "";
}

bool accepted_duration(UiObservationKind kind, uint32_t duration_ms) {
  switch (kind) {
    case UiObservationKind::FrameGap: return duration_ms >= 34 && duration_ms <= kMaxReportedMs;
    case UiObservationKind::InputToFrame: return duration_ms >= 1 && duration_ms <= kMaxReportedMs;
    case UiObservationKind::TeamNodeExpand:
    case UiObservationKind::TeamPan:
    case UiObservationKind::BotStream: return duration_ms == 0;
  }
  return false;
}

void raise(std::optional<uint32_t>& maximum, uint32_t value) {
  if (!maximum || *maximum < value) maximum = value;
}

template <class Queue>
void trim_queue(Queue& queue, MonotonicInstant now) {
  std::erase_if(queue, [now](const auto& stored) { return stored.at <= now && now - stored.at >= kRetention; });
}

template <class T>
std::optional<T> live_form(const auto& sample) {
  if (!sample) return std::nullopt;
  if constexpr (std::is_same_v<T, LiveProcessSample>) {
    return LiveProcessSample{sample->cpu_time_ms, sample->rss_kib, sample->threads, sample->open_fds};
  } else {
    return LiveSystemSample{sample->load_1m, sample->mem_available_kib};
  }
}

}  // namespace

PerformanceError::PerformanceError(PerformanceErrorKind kind)
    : std::runtime_error(std::string(error_text(kind))), kind_(kind) {}

CaptureClock CaptureClock::system() {
  return CaptureClock{
      [] { return std::chrono::steady_clock::now(); },
      [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      }};
}

PerformanceCapture::PerformanceCapture(CaptureOptions options)
    : clock_(std::move(options.clock)), sampler_thread_(options.sampler_thread) {}

PerformanceCapture::~PerformanceCapture() {
  std::unique_ptr<LiveServer> live;
  std::vector<std::thread> samplers;
  {
    std::lock_guard lock(mutex_);
    active_ = false;
    live = std::move(live_);
    samplers = std::move(samplers_);
  }
  wake_.notify_all();
  live.reset();
  for (std::thread& sampler : samplers) sampler.join();
}

PerformanceStatus PerformanceCapture::status_locked() const {
  return PerformanceStatus{active_, generation_,
                           !samples_.empty() || !ui_delays_.empty() || !ui_observations_.empty()};
}

PerformanceStatus PerformanceCapture::status() const {
  std::lock_guard lock(mutex_);
  return status_locked();
}

bool PerformanceCapture::recording() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void PerformanceCapture::trim_locked(MonotonicInstant now) {
  trim_queue(samples_, now);
  trim_queue(ui_delays_, now);
  trim_queue(ui_observations_, now);
}

void PerformanceCapture::clear_rows_locked() {
  samples_.clear();
  ui_delays_.clear();
  ui_observations_.clear();
  maxima_ = LiveUiSummary{};
}

PerformanceStatus PerformanceCapture::start(const std::function<bool()>& enabled, SamplerSources sources) {
  std::vector<std::thread> ended;  // samplers of earlier captures, joined once the lock is free
  std::unique_ptr<LiveServer> replaced;
  PerformanceStatus answer;
  {
    std::lock_guard lock(mutex_);
    if (!enabled()) throw PerformanceError(PerformanceErrorKind::NotEnabled);
    if (active_) return status_locked();
    const uint32_t generation = generation_ + 1;
    std::thread sampler;
    if (sampler_thread_) {
      try {
        sampler = std::thread([this, generation, sources = std::move(sources)] { run_sampler(generation, sources); });
      } catch (const std::system_error&) {
        throw PerformanceError(PerformanceErrorKind::StartFailed);
      }
    }
    std::unique_ptr<LiveServer> live;
    try {
      live = LiveServer::start();
    } catch (const std::exception&) {
      // Recording goes on without a live stream.
    }
    clear_rows_locked();
    replaced = std::move(live_);
    live_ = std::move(live);
    generation_ = generation;
    active_ = true;
    ended = std::move(samplers_);
    samplers_.clear();
    if (sampler.joinable()) samplers_.push_back(std::move(sampler));
    answer = status_locked();
  }
  wake_.notify_all();
  replaced.reset();
  for (std::thread& sampler : ended) sampler.join();
  return answer;
}

PerformanceStatus PerformanceCapture::stop() {
  std::unique_ptr<LiveServer> live;
  PerformanceStatus answer;
  {
    std::lock_guard lock(mutex_);
    if (active_) {
      active_ = false;
      live = std::move(live_);
    }
    answer = status_locked();
  }
  wake_.notify_all();
  live.reset();
  return answer;
}

void PerformanceCapture::stop_if_disabled(const std::function<bool()>& enabled) {
  std::unique_ptr<LiveServer> live;
  {
    std::lock_guard lock(mutex_);
    if (enabled()) return;
    active_ = false;
    live = std::move(live_);
  }
  wake_.notify_all();
  live.reset();
}

void PerformanceCapture::report_ui_delay(uint32_t generation, uint32_t delay_ms) {
  if (delay_ms < kMinDelayMs || delay_ms > kMaxReportedMs) return;
  std::lock_guard lock(mutex_);
  if (!records_locked(generation)) return;
  if (live_) raise(maxima_.max_heartbeat_delay_ms, delay_ms);
  const MonotonicInstant now = clock_.monotonic();
  if (ui_delays_.empty() || now - ui_delays_.back().at >= kDelayBucket) {
    trim_locked(now);
    ui_delays_.push_back({now, UiDelaySample{clock_.unix_ms(), delay_ms}});
  } else if (delay_ms > ui_delays_.back().row.delay_ms) {
    ui_delays_.back().row = UiDelaySample{clock_.unix_ms(), delay_ms};
  }
}

void PerformanceCapture::report_ui_observations(uint32_t generation,
                                                const std::vector<UiObservationInput>& observations) {
  if (observations.empty() || observations.size() > kMaxObservationsPerCall) return;
  std::lock_guard lock(mutex_);
  if (!records_locked(generation)) return;
  const MonotonicInstant now = clock_.monotonic();
  const int64_t unix_now = clock_.unix_ms();
  trim_locked(now);
  for (const UiObservationInput& observation : observations) {
    const auto age = std::chrono::milliseconds(observation.age_ms);
    if (observation.age_ms >= kMaxReportedMs || !accepted_duration(observation.kind, observation.duration_ms) ||
        now.time_since_epoch() < age) {
      continue;
    }
    if (live_) {
      switch (observation.kind) {
        case UiObservationKind::FrameGap: raise(maxima_.max_frame_gap_ms, observation.duration_ms); break;
        case UiObservationKind::InputToFrame: raise(maxima_.max_input_to_frame_ms, observation.duration_ms); break;
        case UiObservationKind::TeamNodeExpand: maxima_.team_node_expanded = true; break;
        case UiObservationKind::TeamPan: maxima_.team_panned = true; break;
        case UiObservationKind::BotStream: maxima_.bot_stream_seen = true; break;
      }
    }
    if (ui_observations_.size() >= kMaxObservations) ui_observations_.pop_front();
    ui_observations_.push_back(
        {now - age, UiObservationSample{unix_now - observation.age_ms, observation.kind, observation.duration_ms}});
  }
}

PerformanceStatus PerformanceCapture::discard(uint32_t generation) {
  std::unique_ptr<LiveServer> live;
  PerformanceStatus answer;
  {
    std::lock_guard lock(mutex_);
    if (active_ || generation != generation_) throw PerformanceError(PerformanceErrorKind::NotStopped);
    clear_rows_locked();
    live = std::move(live_);
    answer = status_locked();
  }
  return answer;
}

std::optional<LiveCredentials> PerformanceCapture::live_connection(const std::function<bool()>& enabled) const {
  std::lock_guard lock(mutex_);
  if (!active_ || !live_ || !enabled()) return std::nullopt;
  return live_->credentials();
}

std::optional<LiveCredentials> PerformanceCapture::live_connection_of(uint32_t generation,
                                                                      const std::function<bool()>& enabled) const {
  std::lock_guard lock(mutex_);
  if (!records_locked(generation) || !live_ || !enabled()) return std::nullopt;
  return live_->credentials();
}

bool PerformanceCapture::sample_tick(uint32_t generation, uint64_t counter, const SamplerSources& sources,
                                     ProcessMetricsReader* reader) {
  {
    std::lock_guard lock(mutex_);
    if (!records_locked(generation)) return false;
  }
  // The slow reads happen outside the lock.
  std::optional<DaemonSessionsSample> daemon;
  if (counter % kDaemonEvery == 0 && sources.daemon_usage) daemon = sources.daemon_usage();
  std::optional<ProcessSample> process;
  std::optional<SystemSample> system;
  if (reader) {
    process = reader->read_process();
    system = reader->read_system();
  }
  const MonotonicInstant t1 = clock_.monotonic();
  const int64_t unix_ms = clock_.unix_ms();

  std::lock_guard lock(mutex_);
  if (!records_locked(generation)) return false;
  trim_locked(t1);
  const LiveUiSummary maxima = std::exchange(maxima_, LiveUiSummary{});
  if (live_) {
    live_->publish(LiveMetrics{1, unix_ms, maxima, daemon, live_form<LiveProcessSample>(process),
                               live_form<LiveSystemSample>(system)});
  }
  samples_.push_back({t1, PerformanceSample{unix_ms, daemon, process, system}});
  return true;
}

void PerformanceCapture::run_sampler(uint32_t generation, SamplerSources sources) {
  // The kernel keeps 15 bytes of a thread's name: "vesk-performance-capture" becomes its first 15.
  ::pthread_setname_np(::pthread_self(), "vesk-performanc");
  ProcessMetricsReader reader;
  for (uint64_t counter = 0;; ++counter) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!sample_tick(generation, counter, sources, &reader)) return;
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, t0 + kTickPeriod, [&] { return !records_locked(generation); })) return;
  }
}

std::unique_lock<std::mutex> PerformanceCapture::try_lock_export() {
  return std::unique_lock<std::mutex>(export_mutex_, std::try_to_lock);
}

ExportSnapshot PerformanceCapture::export_snapshot() {
  std::lock_guard lock(mutex_);
  if (active_) trim_locked(clock_.monotonic());
  if (samples_.empty() && ui_delays_.empty() && ui_observations_.empty()) {
    throw PerformanceError(PerformanceErrorKind::NoData);
  }
  ExportSnapshot snapshot;
  snapshot.generation = generation_;
  snapshot.recording = active_;
  snapshot.report.exported_unix_ms = clock_.unix_ms();
  for (const auto& stored : samples_) snapshot.report.samples.push_back(stored.row);
  for (const auto& stored : ui_delays_) snapshot.report.ui_delays.push_back(stored.row);
  for (const auto& stored : ui_observations_) snapshot.report.ui_observations.push_back(stored.row);
  std::stable_sort(snapshot.report.ui_observations.begin(), snapshot.report.ui_observations.end(),
                   [](const UiObservationSample& a, const UiObservationSample& b) { return a.unix_ms < b.unix_ms; });
  return snapshot;
}

void stop_capture_if_disabled(PerformanceCapture& capture, const config::ConfigStore& store) {
  capture.stop_if_disabled([&store] { return store.performance_enabled(); });
}

}  // namespace vesk::desktop::performance
