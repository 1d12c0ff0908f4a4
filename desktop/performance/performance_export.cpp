#include "desktop/performance/performance_export.hpp"

#include <ctime>
#include <system_error>

#include "core/fs/atomic_write.hpp"
#include "desktop/app_info/app_info.hpp"

namespace vesk::desktop::performance {
namespace fs = std::filesystem;

ReportHeader build_report_header() {
#if defined(__x86_64__)
  constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* kArch = "aarch64";
#else
  constexpr const char* kArch = "unknown";
#endif
  return ReportHeader{std::string(app_info::kVersion), "linux", kArch};
}

std::string default_report_name(int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return std::string("vesk-performance-") + stamp + ".json";
}

std::string report_text(const PerformanceReport& report) {
  return core::json::to_string_pretty(report);
}

void save_report(const fs::path& path, const PerformanceReport& report) {
  std::error_code error;
  const fs::path parent = path.parent_path();
  if (path.empty() || !path.has_filename() || parent.empty() || !fs::is_directory(parent, error)) {
    throw PerformanceError(PerformanceErrorKind::SaveFailed);
  }
  try {
    // A short name beginning ".tmp": it fits whatever length the chosen name has.
    core::fs::write_file_atomically(path, report_text(report), 0644, ".tmp");
  } catch (const std::system_error&) {
    throw PerformanceError(PerformanceErrorKind::SaveFailed);
  }
}

bool export_performance_report(PerformanceCapture& capture, const SaveDialog& dialog,
                               const ReportHeader& header) {
  const std::unique_lock<std::mutex> exporting = capture.try_lock_export();
  if (!exporting.owns_lock()) throw PerformanceError(PerformanceErrorKind::ExportBusy);
  ExportSnapshot snapshot = capture.export_snapshot();
  snapshot.report.vesk_version = header.vesk_version;
  snapshot.report.os = header.os;
  snapshot.report.arch = header.arch;

  const core::json::Value choice = dialog(default_report_name(capture.unix_now()));
  if (choice.is_null()) return false;
  if (!choice.is_string()) throw PerformanceError(PerformanceErrorKind::SaveFailed);
  save_report(fs::path(choice.as_string()), snapshot.report);

  if (!snapshot.recording) {
    try {
      capture.discard(snapshot.generation);
    } catch (const PerformanceError&) {
      // A capture started meanwhile keeps its rows.
    }
  }
  return true;
}

}  // namespace vesk::desktop::performance
