#include "core/fs/normal_worktree_path.hpp"

#include <system_error>

namespace vesk::core::fs {

std::filesystem::path normal_worktree_path(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  if (!out.is_absolute()) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(out, ec);
    if (!ec) out = std::move(absolute);
  }
  out = out.lexically_normal();
  // "/w/repo/" ends in an empty file name; "/" has no relative part and stays.
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

}  // namespace vesk::core::fs
