#include "core/watch/git_places.hpp"

#include <string>
#include <string_view>

#include "core/files/capped_read.hpp"
#include "core/fs/normal_worktree_path.hpp"
#include "core/text/trim.hpp"
#include "core/watch/ignore_rules.hpp"

namespace vesk::core::watch {

namespace {

// A small file's text without its surrounding white space; none when it cannot be read.
std::optional<std::string> read_small_text(const std::filesystem::path& path) {
  files::CappedRead read = files::read_regular_file_capped(path, 4096);
  if (read.status != files::CappedRead::Status::Ok) return std::nullopt;
  return std::string(core::text::trim(read.bytes));
}

}  // namespace

std::filesystem::path find_common_dir(const std::filesystem::path& git_dir) {
  const auto text = read_small_text(git_dir / "commondir");
  if (!text || text->empty()) return git_dir;
  return fs::normal_worktree_path(git_dir / *text);
}

std::optional<std::filesystem::path> head_ref_path(const std::filesystem::path& git_dir,
                                                   const std::filesystem::path& common_dir) {
  const auto head = read_small_text(git_dir / "HEAD");
  if (!head || !head->starts_with("ref:")) return std::nullopt;
  const std::string_view name = core::text::trim(std::string_view(*head).substr(4));
  if (!name.starts_with("refs/")) return std::nullopt;
  std::filesystem::path ref = common_dir;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    ref /= std::string(part);
    start = end + 1;
  }
  return ref;
}

std::optional<GitPlaces> find_git_places(const std::filesystem::path& worktree) {
  const auto git_dir = find_git_dir(worktree);
  if (!git_dir) return std::nullopt;
  GitPlaces places;
  places.git_dir = fs::normal_worktree_path(*git_dir);
  places.common_dir = find_common_dir(places.git_dir);
  places.head_ref = head_ref_path(places.git_dir, places.common_dir);
  return places;
}

}  // namespace vesk::core::watch
