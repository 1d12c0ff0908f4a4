#include "core/agents/program_lookup.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vesk::core::agents {

bool program_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || program.empty()) return false;
  const std::string_view entries(path);
  size_t start = 0;
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string_view::npos) end = entries.size();
    std::string folder(entries.substr(start, end - start));
    // An empty entry is the current folder, as the process launcher reads it.
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + std::string(program);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace vesk::core::agents
