#include "desktop/browser/engine_files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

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
  EngineStatus status;
  const fs::path program = host_program_path(home);
  status.path = core::fs::to_lossy_utf8(program.native());
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return status;
  status.state = EngineState::Outdated;
  std::ifstream in(engine_current_dir(home) / kEngineInfoName, std::ios::binary);
  if (!in) return status;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return status;
  Info info;
  try {
    info = json::from_str<Info>(text.str());
  } catch (const json::Error&) {
    return status;
  }
  status.version = info.version;
  if (info.protocol == kEngineProtocol) status.state = EngineState::Ready;
  return status;
}

std::error_code remove_engine_files(const fs::path& home) {
  std::error_code error;
  const fs::path current = engine_current_dir(home);
  const fs::file_status seen = fs::symlink_status(current, error);
  if (error && error != std::errc::no_such_file_or_directory) return error;
  error.clear();
  if (fs::is_directory(seen)) {
    fs::remove_all(current, error);
  } else if (fs::exists(seen)) {
    fs::remove(current, error);  // a link or a file: the entry alone
  }
  if (error) return error;
  std::vector<fs::path> doomed;
  fs::directory_iterator it(engine_dir(home), error);
  if (error) return {};
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.starts_with("release-") || name == "previous-current") doomed.push_back(it->path());
  }
  for (const fs::path& path : doomed) {
    fs::remove_all(path, error);
    if (error) return error;
  }
  return {};
}

}  // namespace vesk::desktop::browser
