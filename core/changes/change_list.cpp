#include "core/changes/change_list.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/files/capped_read.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/filter_overrides.hpp"
#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"

namespace vesk::core::changes {
namespace {

// The repository's content filters switched off, for the calls that read working tree files.
std::vector<std::string> read_filter_overrides(const std::filesystem::path& worktree) {
  return git::filter_overrides(git::GitCommand(worktree));
}

git::GitCommand status_command(const std::filesystem::path& worktree,
                               const std::vector<std::string>& overrides) {
  git::GitCommand command(worktree);
  command.add(overrides).add(
      {"--no-optional-locks", "status", "--porcelain=v1", "-z", "--untracked-files=all"});
  return command;
}

// No -M: git pairs renames by the repository's own setting, as the status call does. The staged
// side compares HEAD with the index and reads no working tree file, so it needs no overrides.
git::GitCommand numstat_command(const std::filesystem::path& worktree, bool staged,
                                const std::vector<std::string>& overrides) {
  git::GitCommand command(worktree);
  command.add(overrides).add(
      {"--no-optional-locks", "diff", "--numstat", "-z", "--no-ext-diff", "--no-textconv"});
  if (staged) command.add({"--cached"});
  return command;
}

LineCountMap count_lines(const git::GitCommand& command) {
  try {
    return parse_numstat(fs::to_lossy_utf8(git::run_git_bytes(command)));
  } catch (const git::GitError&) {
    return {};
  }
}

// The names as the list shows them: ill-formed UTF-8 replaced.
void show_names(ChangedFile& file) {
  file.path = fs::to_lossy_utf8(file.path);
  if (file.original_path) file.original_path = fs::to_lossy_utf8(*file.original_path);
}

}  // namespace

std::optional<ChangeKind> change_kind_of_letter(char letter) {
  switch (letter) {
    case 'A':
      return ChangeKind::Added;
    case 'M':
      return ChangeKind::Modified;
    case 'D':
      return ChangeKind::Deleted;
    case 'R':
      return ChangeKind::Renamed;
    case 'C':
      return ChangeKind::Copied;
    case 'T':
      return ChangeKind::TypeChanged;
    default:
      return std::nullopt;
  }
}

std::vector<ChangedFile> parse_porcelain_status(std::string_view output) {
  std::vector<ChangedFile> files;
  const std::vector<std::string_view> records = git::split_nul_records(output);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    if (record.empty() || record.size() < 2) continue;
    const char x = record[0];
    const char y = record[1];
    std::optional<std::string_view> original;
    if ((x == 'R' || x == 'C' || y == 'R' || y == 'C') && i + 1 < records.size()) {
      original = records[++i];
    }
    if (x == '!') continue;
    if (record.size() < 3) continue;
    ChangedFile file;
    file.path = std::string(record.substr(3));
    if (original) file.original_path = std::string(*original);
    if (x == '?' && y == '?') {
      file.unstaged = ChangeKind::Untracked;
    } else if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) {
      file.unstaged = ChangeKind::Conflicted;
    } else {
      file.staged = change_kind_of_letter(x);
      file.unstaged = change_kind_of_letter(y);
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<ChangedFile> read_raw_change_status(const std::filesystem::path& worktree) {
  return parse_porcelain_status(
      git::run_git_bytes(status_command(worktree, read_filter_overrides(worktree))));
}

std::vector<ChangedFile> read_change_status(const std::filesystem::path& worktree) {
  std::vector<ChangedFile> files = read_raw_change_status(worktree);
  for (ChangedFile& file : files) show_names(file);
  return files;
}

LineCountMap read_line_counts(const std::filesystem::path& worktree, bool staged) {
  std::vector<std::string> overrides;
  try {
    if (!staged) overrides = read_filter_overrides(worktree);
  } catch (const git::GitError&) {
    return {};
  }
  return count_lines(numstat_command(worktree, staged, overrides));
}

std::optional<LineCounts> count_untracked_file(const std::filesystem::path& file) {
  auto read = files::read_regular_file_capped(file, kUntrackedSizeLimit, files::Links::Refuse);
  if (read.status == files::CappedRead::Status::Failed && read.error == ELOOP) {
    // A link: git's content for it is the text it holds, wherever (or whether) it points.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(file, error);
    if (error) return std::nullopt;
    read.bytes = target.native();
  } else if (read.status != files::CappedRead::Status::Ok) {
    return std::nullopt;
  }
  auto lines = count_text_lines(read.bytes);
  if (!lines) return std::nullopt;
  return LineCounts{*lines, 0};
}

std::vector<ChangedFile> list_changed_files(const std::filesystem::path& worktree) {
  // The two numstat calls run beside the status call; a failed or broken one only leaves its
  // counts absent. The staged one starts at once; the other two wait for the filter overrides.
  LineCountMap unstaged_counts;
  LineCountMap staged_counts;
  auto count_side = [](LineCountMap& sink, git::GitCommand command) {
    try {
      sink = count_lines(command);
    } catch (...) {
      sink.clear();
    }
  };
  std::jthread staged_thread(count_side, std::ref(staged_counts),
                             numstat_command(worktree, true, {}));
  std::jthread unstaged_thread;
  std::string status;
  try {
    const std::vector<std::string> overrides = read_filter_overrides(worktree);
    unstaged_thread = std::jthread(count_side, std::ref(unstaged_counts),
                                   numstat_command(worktree, false, overrides));
    status = git::run_git_bytes(status_command(worktree, overrides));
  } catch (...) {
    if (unstaged_thread.joinable()) unstaged_thread.join();
    staged_thread.join();
    throw;
  }
  std::vector<ChangedFile> files = parse_porcelain_status(status);
  unstaged_thread.join();
  staged_thread.join();

  size_t untracked_tried = 0;
  for (ChangedFile& file : files) {
    // The file is read under the name git printed; the list shows it decoded.
    if (file.unstaged == ChangeKind::Untracked && untracked_tried++ < kUntrackedCountLimit)
      file.unstaged_lines = count_untracked_file(worktree / file.path);
    show_names(file);
    if (file.unstaged == ChangeKind::Untracked) continue;
    if (auto it = staged_counts.find(file.path); it != staged_counts.end())
      file.staged_lines = it->second;
    if (auto it = unstaged_counts.find(file.path); it != unstaged_counts.end())
      file.unstaged_lines = it->second;
  }
  return files;
}

}  // namespace vesk::core::changes
