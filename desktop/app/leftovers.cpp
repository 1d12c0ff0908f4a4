#include "desktop/app/leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "core/fs/atomic_write.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/shell/ui_file.hpp"

namespace vesk::desktop::app {
namespace fs = std::filesystem;
namespace {

// The home holds the settings file and ui.json; both folders may hold files of the shared writer.
bool is_home_temporary(const fs::path& home, const std::string& name) {
  return config::is_config_temporary(home / "config.json", name) || shell::is_ui_file_temporary(name) ||
         core::fs::is_atomic_write_temporary(name);
}

bool is_data_temporary(const fs::path&, const std::string& name) {
  return core::fs::is_atomic_write_temporary(name);
}

void remove_in(const fs::path& folder, bool (*is_own)(const fs::path&, const std::string&),
               std::vector<fs::path>& removed) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!is_own(folder, path.filename().string())) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
}

}  // namespace

std::vector<fs::path> remove_leftover_temporaries(const fs::path& home, const fs::path& data_folder) {
  std::vector<fs::path> removed;
  remove_in(home, is_home_temporary, removed);
  if (data_folder != home) remove_in(data_folder, is_data_temporary, removed);
  return removed;
}

}  // namespace vesk::desktop::app
