#include "desktop/performance/performance_commands.hpp"

#include "desktop/config/config_store.hpp"
#include "desktop/performance/performance_capture.hpp"
#include "desktop/performance/performance_export.hpp"
#include "desktop/shell/native_services.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "pty_daemon/desktop_calls.hpp"

namespace vesk::desktop::performance {

using ipc::State;
namespace json = core::json;

namespace {

// Runs a body whose PerformanceError rejects the call with its text.
template <class Body>
auto with_text_errors(Body body) {
  try {
    return body();
  } catch (const PerformanceError& error) {
    throw ipc::TextError(error.what());
  }
}

// The terminal daemon's session totals when the terminals run in a local daemon.
SamplerSources sampler_sources(const terminal::TerminalManager& terminals) {
  SamplerSources sources;
  if (terminals.daemon() == nullptr) return sources;
  sources.daemon_usage = [folder =
                              terminals.daemon()->folder]() -> std::optional<DaemonSessionsSample> {
    const auto usage = pty_daemon::read_daemon_usage(folder);
    if (!usage) return std::nullopt;
    return DaemonSessionsSample{usage->sessions, usage->memory_kib, usage->cpu_millis};
  };
  return sources;
}

std::function<bool()> enabled_in(const State<config::ConfigStore>& store) {
  return [store] { return store->performance_enabled(); };
}

}  // namespace

std::string live_connection_command(const LiveCredentials& credentials) {
  const std::string header = "header = \"Authorization: Bearer " + credentials.token + "\"";
  return "printf '%s\\n' '" + header + "' | curl --disable --config - --noproxy 127.0.0.1 --no-buffer --fail " +
         "--silent --show-error \"" + credentials.url + "\"";
}

void register_performance_commands(ipc::CommandTable& table) {
  table.add("performance_status", {"capture"}, " Whether a capture records, its number and whether it holds rows.",
            [](State<PerformanceCapture> capture) { return capture->status(); });
  table.add("performance_set_active", {"capture", "terminals", "config", "active"},
            " Starts or stops recording; starting needs the setting `performance.enabled`.",
            [](State<PerformanceCapture> capture, State<terminal::TerminalManager> terminals,
               State<config::ConfigStore> config, bool active) {
              return with_text_errors([&] {
                return active ? capture->start(enabled_in(config), sampler_sources(*terminals))
                              : capture->stop();
              });
            });
  table.add("performance_ui_delay", {"capture", "generation", "delay_ms"},
            " How late the front end's periodic timer fired, for the capture of that generation.",
            [](State<PerformanceCapture> capture, uint32_t generation, uint32_t delay_ms) {
              capture->report_ui_delay(generation, delay_ms);
            });
  table.add("performance_ui_observations", {"capture", "generation", "observations"},
            " Up to five front-end observations, for the capture of that generation.",
            [](State<PerformanceCapture> capture, uint32_t generation, std::vector<UiObservationInput> observations) {
              capture->report_ui_observations(generation, observations);
            });
  table.add("performance_discard", {"capture", "generation"}, " Drops the rows of a stopped capture.",
            [](State<PerformanceCapture> capture, uint32_t generation) {
              return with_text_errors([&] { return capture->discard(generation); });
            });
  table.add("performance_live_connection", {"capture", "config"},
            " The live stream's address and token while a capture records; null otherwise.",
            [](State<PerformanceCapture> capture, State<config::ConfigStore> config) {
              return capture->live_connection(enabled_in(config));
            });
  table.add("performance_copy_live_connection", {"capture", "store", "native", "generation"},
            " Puts the command that reads the live stream on the clipboard; false without a live "
            "stream for that generation.",
            [](State<PerformanceCapture> capture, State<config::ConfigStore> store,
               State<shell::NativeServices> native, uint32_t generation) {
              const auto credentials = capture->live_connection_of(generation, enabled_in(store));
              if (!credentials) return false;
              if (!native->write_clipboard(live_connection_command(*credentials))) {
                throw ipc::TextError("The clipboard did not take the live connection");
              }
              return true;
            });
  table.add("performance_export", {"capture", "native"},
            " Saves the capture's rows as a report file chosen in the save dialog; false when "
            "cancelled.",
            [](State<PerformanceCapture> capture, State<shell::NativeServices> native) {
              return with_text_errors([&] {
                const SaveDialog dialog = [&native](const std::string& default_name) {
                  json::Array extensions;
                  extensions.emplace_back(std::string("json"));
                  json::Array filters;
                  filters.emplace_back(json::Object{{"name", json::Value(std::string("JSON"))},
                                                    {"extensions", json::Value(std::move(extensions))}});
                  return native->save_dialog(json::Value(json::Object{
                      {"defaultPath", json::Value(default_name)}, {"filters", json::Value(std::move(filters))}}));
                };
                return export_performance_report(*capture, dialog, build_report_header());
              });
            });
}

}  // namespace vesk::desktop::performance
