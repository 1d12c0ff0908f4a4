#include "core/agents/program_lookup.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vesk::core::agents {

namespace {

bool is_executable_file(const std::string& candidate) {
  struct stat st{};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// Calls `visit(folder)` for each PATH entry in order until it answers true.
template <class Visit>
bool any_path_folder(Visit&& visit) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string_view entries(path);
  size_t start = 0;
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string_view::npos) end = entries.size();
    if (visit(std::string(entries.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool program_on_path(std::string_view program) {
  if (program.empty()) return false;
  return any_path_folder([program](const std::string& folder) {
    // An empty entry is the current folder, as the process launcher reads it.
    return is_executable_file((folder.empty() ? std::string(".") : folder) + "/" +
                              std::string(program));
  });
}

std::optional<std::filesystem::path> program_in_absolute_path_folders(std::string_view program) {
  std::optional<std::filesystem::path> found;
  if (program.empty() || program.find('/') != std::string_view::npos) return found;
  any_path_folder([&](const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    std::string candidate = folder + "/" + std::string(program);
    if (!is_executable_file(candidate)) return false;
    found = std::move(candidate);
    return true;
  });
  return found;
}

}  // namespace vesk::core::agents
