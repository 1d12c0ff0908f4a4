// Export of a performance capture: the report file the user names in the save dialog.
//
// One export at a time (a second one fails at once, even while the first one's dialog is open).
// The rows are copied under the capture's lock; the report goes to a new temporary file beside the
// chosen path, is flushed to the device and renamed over it, so a failed save leaves any file
// there untouched. Exporting a stopped capture discards it afterwards; exporting while recording
// leaves the recording alone.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/performance/performance_capture.hpp"

namespace vesk::desktop::performance {

// What the build writes into the report's header.
struct ReportHeader {
  std::string vesk_version;
  std::string os;
  std::string arch;
};
ReportHeader build_report_header();

// "vesk-performance-20261216T181500Z.json" for that UTC time.
std::string default_report_name(int64_t unix_ms);

// The report as written: indented by two spaces, no line break after the closing brace.
std::string report_text(const PerformanceReport& report);

// Writes the report at `path`, whose parent folder must exist. Throws PerformanceError SaveFailed.
void save_report(const std::filesystem::path& path, const PerformanceReport& report);

// The save dialog, given the default file name: a path text, null when cancelled, any other value
// for a location that is no file-system path.
using SaveDialog = std::function<core::json::Value(const std::string& default_name)>;

// True when saved, false when cancelled. Throws PerformanceError (ExportBusy, NoData, SaveFailed).
bool export_performance_report(PerformanceCapture& capture, const SaveDialog& dialog,
                               const ReportHeader& header);

}  // namespace vesk::desktop::performance
