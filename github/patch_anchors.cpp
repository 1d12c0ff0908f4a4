#include "github/patch_anchors.hpp"

#include "github/api_error.hpp"

namespace vesk::github {

namespace {

constexpr std::string_view kNoNewlineMarker = "\\ No newline at end of file";

std::optional<uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

// Lines split at "\n" or "\r\n"; a final line feed makes no empty last line.
std::vector<std::string_view> patch_lines(std::string_view patch) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < patch.size()) {
    size_t nl = patch.find('\n', start);
    std::string_view line = patch.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> parse_hunk_range(std::string_view text) {
  const auto comma = text.find(',');
  const auto start = read_u32(text.substr(0, comma));
  const auto count = comma == std::string_view::npos ? std::optional<uint32_t>(1) : read_u32(text.substr(comma + 1));
  if (!start || !count) return std::nullopt;
  if (*start < 1 && *count != 0) return std::nullopt;
  if (uint64_t(*start) + *count > UINT32_MAX) return std::nullopt;
  return std::make_pair(*start, *count);
}

std::optional<std::set<Anchor>> visible_anchors(std::string_view patch) {
  std::set<Anchor> anchors;
  bool open = false;
  uint32_t old_line = 0, old_left = 0, new_line = 0, new_left = 0;
  for (std::string_view line : patch_lines(patch)) {
    if (line.starts_with("@@ ")) {
      if (open && (old_left != 0 || new_left != 0)) return std::nullopt;
      const std::string_view rest = line.substr(3);
      const auto close = rest.find(" @@");
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view ranges = rest.substr(0, close);
      const auto space = ranges.find(' ');
      if (space == std::string_view::npos) return std::nullopt;
      const std::string_view old_part = ranges.substr(0, space);
      const std::string_view new_part = ranges.substr(space + 1);
      if (!old_part.starts_with("-") || !new_part.starts_with("+")) return std::nullopt;
      const auto old_range = parse_hunk_range(old_part.substr(1));
      const auto new_range = parse_hunk_range(new_part.substr(1));
      if (!old_range || !new_range) return std::nullopt;
      std::tie(old_line, old_left) = *old_range;
      std::tie(new_line, new_left) = *new_range;
      open = true;
      continue;
    }
    if (!open || line.empty()) return std::nullopt;
    switch (line.front()) {
      case ' ':
        if (old_left == 0 || new_left == 0) return std::nullopt;
        anchors.emplace(GitHubReviewSide::Right, new_line);
        --old_left, --new_left, ++old_line, ++new_line;
        break;
      case '+':
        if (new_left == 0) return std::nullopt;
        anchors.emplace(GitHubReviewSide::Right, new_line);
        --new_left, ++new_line;
        break;
      case '-':
        if (old_left == 0) return std::nullopt;
        anchors.emplace(GitHubReviewSide::Left, old_line);
        --old_left, ++old_line;
        break;
      case '\\':
        if (line != kNoNewlineMarker) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  }
  if (!open || old_left != 0 || new_left != 0) return std::nullopt;
  return anchors;
}

void check_comment_anchors(uint32_t changed_files, const std::vector<GitHubInlineComment>& comments,
                           const std::function<std::vector<PatchedFile>(uint32_t page)>& read_page) {
  std::set<std::string> open_paths;
  for (const auto& c : comments) open_paths.insert(c.path);
  const uint64_t pages = std::min<uint64_t>(10, (uint64_t(changed_files) + 9) / 10);
  if (pages == 0) throw GitHubApiError::message(kNotAnchored);
  for (uint32_t page = 1; page <= pages; ++page) {
    for (const PatchedFile& file : read_page(page)) {
      if (open_paths.erase(file.filename) == 0) continue;
      if (!file.patch || file.patch->size() > kLargestCommentedPatch) throw GitHubApiError::message(kNotAnchored);
      const auto anchors = visible_anchors(*file.patch);
      if (!anchors) throw GitHubApiError::message(kNotAnchored);
      for (const auto& c : comments) {
        if (c.path == file.filename && !anchors->contains({c.side, c.line})) throw GitHubApiError::message(kNotAnchored);
      }
    }
    if (open_paths.empty()) return;
  }
  throw GitHubApiError::message(kNotAnchored);
}

}  // namespace vesk::github
