#include "core/changes/commit_history.hpp"

#include <algorithm>
#include <cctype>
#include <thread>
#include <unordered_set>

#include "core/changes/change_error.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"

namespace vesk::core::changes {
namespace {

constexpr char kUnitSeparator = '\x1f';

}  // namespace

bool is_commit_hash(std::string_view text) {
  return text.size() >= 7 && text.size() <= 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::optional<CommitEntry> parse_commit_line(std::string_view line) {
  auto fields = git::split_fields(line, kUnitSeparator, 5);
  if (fields.size() < 5) return std::nullopt;
  CommitEntry entry;
  entry.hash = fields[0];
  entry.short_hash = fields[1];
  entry.author = fields[2];
  entry.timestamp = fs::UnixSecs{parse_u32(fields[3]).value_or(0)};
  entry.subject = fields[4];
  entry.pushed = true;
  return entry;
}

std::vector<CommitEntry> list_commits_body(const std::filesystem::path& worktree, uint32_t limit) {
  limit = std::clamp<uint32_t>(limit, 1, 200);
  const std::string format = std::string("--format=%H") + kUnitSeparator + "%h" + kUnitSeparator +
                             "%an" + kUnitSeparator + "%at" + kUnitSeparator + "%s";
  // The unpushed commits are read beside the log; a failure there marks everything unpushed.
  std::optional<std::string> unpushed;
  std::jthread unpushed_thread([&] {
    try {
      unpushed = git::list_unpushed_commits(worktree);
    } catch (...) {
      unpushed.reset();
    }
  });
  std::string log;
  try {
    log = git::run_git(
        git::GitCommand(worktree).add({"log", "-n"}).arg(std::to_string(limit)).arg(format));
  } catch (const git::GitError& e) {
    unpushed_thread.join();
    if (e.kind() == git::GitErrorKind::Failed &&
        e.stderr_text().find("does not have any commits") != std::string::npos) {
      return {};
    }
    throw ChangeError::from_git(e);
  }
  unpushed_thread.join();

  std::vector<CommitEntry> entries;
  for (std::string_view line : git::split_lines(log)) {
    if (auto entry = parse_commit_line(line)) entries.push_back(std::move(*entry));
  }
  std::unordered_set<std::string> unpushed_set;
  if (unpushed) {
    for (std::string_view line : git::split_lines(*unpushed)) unpushed_set.emplace(line);
  }
  for (CommitEntry& entry : entries) {
    entry.pushed = unpushed && !unpushed_set.contains(entry.hash);
  }
  return entries;
}

std::string show_commit_changes(const std::filesystem::path& worktree, std::string_view hash,
                                CommitChangesMode mode) {
  git::GitCommand command(worktree);
  command
      .add({"show", "--format=", "--first-parent", "-M", "-z", "--no-ext-diff", "--no-textconv",
            mode == CommitChangesMode::NameStatus ? "--name-status" : "--numstat",
            "--end-of-options"})
      .arg(std::string(hash));
  return fs::to_lossy_utf8(git::run_git_bytes(command));
}

std::vector<CommitFile> parse_name_status(std::string_view output) {
  std::vector<CommitFile> files;
  auto tokens = git::split_fields(output, '\0', 0);
  size_t i = 0;
  auto next = [&]() -> std::optional<std::string_view> {
    if (i >= tokens.size()) return std::nullopt;
    return tokens[i++];
  };
  while (auto status = next()) {
    if (status->empty()) continue;
    const std::optional<ChangeKind> kind = change_kind_of_letter(status->front());
    if (!kind) continue;
    CommitFile file;
    file.kind = *kind;
    if (*kind == ChangeKind::Renamed || *kind == ChangeKind::Copied) {
      auto original = next();
      if (!original) break;
      file.original_path = std::string(*original);
    }
    auto path = next();
    if (!path) break;
    file.path = std::string(*path);
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<CommitFile> list_commit_files_body(const std::filesystem::path& worktree,
                                               std::string_view hash) {
  if (!is_commit_hash(hash)) throw ChangeError::refused("that is not a commit hash");
  try {
    std::vector<CommitFile> files =
        parse_name_status(show_commit_changes(worktree, hash, CommitChangesMode::NameStatus));
    LineCountMap counts =
        parse_numstat(show_commit_changes(worktree, hash, CommitChangesMode::Numstat));
    for (CommitFile& file : files) {
      if (auto it = counts.find(file.path); it != counts.end()) file.lines = it->second;
    }
    return files;
  } catch (const git::GitError& e) {
    throw ChangeError::from_git(e);
  }
}

}  // namespace vesk::core::changes
