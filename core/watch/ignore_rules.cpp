#include "core/watch/ignore_rules.hpp"

#include <cstdlib>

#include "core/files/capped_read.hpp"
#include "core/git/run_git.hpp"
#include "core/text/trim.hpp"
#include "core/watch/git_places.hpp"

namespace vesk::core::watch {

namespace {

// Ignore files larger than this are not read.
constexpr size_t kIgnoreFileLimit = 16 * 1024 * 1024;

void append_literal(std::string& out, char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || b >= 0x80) {
    out += c;
  } else {
    out += '\\';
    out += c;
  }
}

// A "[...]" class starting at `i` (on the "["); returns the index after "]" or npos when the
// class is not closed.
size_t append_class(std::string& out, std::string_view glob, size_t i) {
  size_t j = i + 1;
  bool negated = false;
  if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) {
    negated = true;
    ++j;
  }
  std::string items;
  bool first = true;
  while (j < glob.size()) {
    char c = glob[j];
    if (c == ']' && !first) break;
    first = false;
    if (c == '[' && j + 1 < glob.size() && glob[j + 1] == ':') {
      const size_t close = glob.find(":]", j + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      items.append(glob.substr(j, close + 2 - j));
      j = close + 2;
      continue;
    }
    if (c == '\\') {
      if (j + 1 >= glob.size()) return std::string_view::npos;
      c = glob[++j];
    }
    if (j + 2 < glob.size() && glob[j + 1] == '-' && glob[j + 2] != ']') {
      char hi = glob[j + 2];
      size_t next = j + 3;
      if (hi == '\\' && j + 3 < glob.size()) {
        hi = glob[j + 3];
        next = j + 4;
      }
      append_literal(items, c);
      items += '-';
      append_literal(items, hi);
      j = next;
      continue;
    }
    append_literal(items, c);
    ++j;
  }
  if (j >= glob.size()) return std::string_view::npos;
  out += negated ? "[^/" : "[";
  out += items;
  out += ']';
  return j + 1;
}

std::optional<IgnorePatterns> load_patterns(const std::filesystem::path& file, std::string base) {
  files::CappedRead read = files::read_regular_file_capped(file, kIgnoreFileLimit);
  if (read.status != files::CappedRead::Status::Ok) return std::nullopt;
  IgnorePatterns patterns(read.bytes, std::move(base));
  if (patterns.empty()) return std::nullopt;
  return patterns;
}

std::filesystem::path global_excludes_file(const std::filesystem::path& root) {
  try {
    git::GitCommand command(root);
    command.add({"config", "--path", "--get", "core.excludesFile"});
    std::string configured = git::run_git(command);
    if (!configured.empty()) return std::filesystem::path(configured);
  } catch (const git::GitError&) {
    // Unset (exit status 1), or no git: the default place.
  }
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::filesystem::path(xdg) / "git" / "ignore";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return std::filesystem::path(home) / ".config" / "git" / "ignore";
}

IgnoreMatch first_match(const std::vector<const IgnorePatterns*>& sources, std::string_view path,
                        bool is_dir) {
  for (const IgnorePatterns* patterns : sources) {
    const IgnoreMatch m = patterns->match(path, is_dir);
    if (m != IgnoreMatch::None) return m;
  }
  return IgnoreMatch::None;
}

}  // namespace

std::string glob_to_regex(std::string_view glob) {
  std::string out;
  size_t i = 0;
  while (i < glob.size()) {
    const char c = glob[i];
    if (c == '*') {
      size_t j = i;
      while (j < glob.size() && glob[j] == '*') ++j;
      const bool starts_segment = i == 0 || glob[i - 1] == '/';
      const bool ends_segment = j == glob.size() || glob[j] == '/';
      if (j - i >= 2 && starts_segment && ends_segment) {
        if (j == glob.size()) {
          out += ".*";  // "**" alone or a trailing "/**": everything
          i = j;
        } else {
          out += "(?:.*/)?";  // a leading "**/" or an inner "/**/": any number of folders
          i = j + 1;
        }
      } else {
        out += "[^/]*";
        i = j;
      }
      continue;
    }
    if (c == '?') {
      out += "[^/]";
      ++i;
      continue;
    }
    if (c == '[') {
      const size_t next = append_class(out, glob, i);
      if (next != std::string_view::npos) {
        i = next;
        continue;
      }
    }
    if (c == '\\' && i + 1 < glob.size()) {
      append_literal(out, glob[i + 1]);
      i += 2;
      continue;
    }
    append_literal(out, c);
    ++i;
  }
  return out;
}

IgnorePatterns::IgnorePatterns(std::string_view text, std::string base) : base_(std::move(base)) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);  // names are bytes, as git matches them
  options.set_dot_nl(true);
  options.set_log_errors(false);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Trailing blanks are dropped unless a backslash keeps them.
    while (line.ends_with(' ') && !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
      line.remove_suffix(1);
    }
    Pattern pattern;
    if (line.starts_with('!')) {
      pattern.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      pattern.dir_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    pattern.anchored = line.find('/') != std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    auto regex = std::make_unique<RE2>("^" + glob_to_regex(line) + "$", options);
    if (!regex->ok()) continue;
    pattern.regex = std::move(regex);
    patterns_.push_back(std::move(pattern));
  }
}

IgnoreMatch IgnorePatterns::match(std::string_view path, bool is_dir) const {
  std::string_view below = path;
  if (!base_.empty()) {
    if (!path.starts_with(base_) || path.size() <= base_.size() || path[base_.size()] != '/') {
      return IgnoreMatch::None;
    }
    below = path.substr(base_.size() + 1);
  }
  const size_t slash = below.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? below : below.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    const std::string_view subject = it->anchored ? below : name;
    if (RE2::FullMatch(re2::StringPiece(subject.data(), subject.size()), *it->regex)) {
      return it->negated ? IgnoreMatch::Include : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

IgnoreMatcher::IgnoreMatcher(std::filesystem::path root) : root_(std::move(root)) {
  if (auto git_dir = find_git_dir(root_)) {
    const std::filesystem::path common = find_common_dir(*git_dir);
    exclude_ = load_patterns(common / "info" / "exclude", "");
  }
  const std::filesystem::path global = global_excludes_file(root_);
  if (!global.empty()) global_ = load_patterns(global, "");
}

void IgnoreMatcher::push_folder(std::string_view folder) {
  const std::filesystem::path dir = folder.empty() ? root_ : root_ / std::string(folder);
  Level level;
  level.ignore_file = load_patterns(dir / ".ignore", std::string(folder));
  level.gitignore = load_patterns(dir / ".gitignore", std::string(folder));
  levels_.push_back(std::move(level));
}

void IgnoreMatcher::pop_folder() {
  if (!levels_.empty()) levels_.pop_back();
}

bool IgnoreMatcher::ignored(std::string_view path, bool is_dir) const {
  std::vector<const IgnorePatterns*> sources;
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    if (it->ignore_file) sources.push_back(&*it->ignore_file);
  }
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    if (it->gitignore) sources.push_back(&*it->gitignore);
  }
  if (exclude_) sources.push_back(&*exclude_);
  if (global_) sources.push_back(&*global_);
  return first_match(sources, path, is_dir) == IgnoreMatch::Ignore;
}

std::optional<std::filesystem::path> find_git_dir(const std::filesystem::path& worktree) {
  const std::filesystem::path dot_git = worktree / ".git";
  std::error_code ec;
  if (std::filesystem::is_directory(dot_git, ec)) return dot_git;
  files::CappedRead read = files::read_regular_file_capped(dot_git, 64 * 1024);
  if (read.status != files::CappedRead::Status::Ok) return std::nullopt;
  std::string_view text = read.bytes;
  if (!text.starts_with("gitdir:")) return std::nullopt;
  text = core::text::trim(text.substr(7));
  const std::filesystem::path target{std::string(text)};
  return target.is_absolute() ? target : worktree / target;
}

}  // namespace vesk::core::watch
