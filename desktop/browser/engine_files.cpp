#include "desktop/browser/engine_files.hpp"

#include <fstream>
#include <sstream>

#include "browser_protocol/messages.hpp"
#include "core/fs/lossy_utf8.hpp"

namespace vesk::desktop::browser {

namespace fs = std::filesystem;

fs::path engine_dir(const fs::path& home) {
  return home / "engine";
}
fs::path engine_current_dir(const fs::path& home) {
  return engine_dir(home) / "current";
}
fs::path host_program_path(const fs::path& home) {
  return engine_current_dir(home) / kHostProgramName;
}

EngineStatus engine_status(const fs::path& home) {
  const fs::path program = host_program_path(home);
  EngineStatus status{EngineState::Missing, std::nullopt,
                      core::fs::to_lossy_utf8(program.native())};
  std::error_code ec;
  if (!fs::exists(program, ec)) return status;
  status.state = EngineState::Outdated;
  std::ifstream file(engine_current_dir(home) / "engine.json", std::ios::binary);
  if (!file) return status;
  std::stringstream text;
  text << file.rdbuf();
  if (file.bad()) return status;
  Info info;
  try {
    info = core::json::from_str<Info>(text.str());
  } catch (const core::json::Error&) {
    return status;
  }
  status.version = info.version;
  if (info.protocol == browser_protocol::kEngineProtocol) status.state = EngineState::Ready;
  return status;
}

std::error_code remove_engine_files(const fs::path& home) {
  std::error_code ec;
  const fs::path current = engine_current_dir(home);
  const fs::file_status found = fs::symlink_status(current, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return ec;
  if (!ec && fs::exists(found)) {
    if (fs::is_directory(found)) {
      fs::remove_all(current, ec);
    } else {
      fs::remove(current, ec);
    }
    if (ec) return ec;
  }
  fs::directory_iterator entries(engine_dir(home), ec);
  if (ec) return {};
  // An entry that cannot be read while listing is skipped.
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    const std::string name = entries->path().filename().string();
    if (!name.starts_with("release-") && name != "previous-current") continue;
    fs::remove_all(entries->path(), ec);
    if (ec) return ec;
  }
  return {};
}

}  // namespace vesk::desktop::browser
