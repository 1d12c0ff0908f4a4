// One form for a worktree path as callers name it, so that two names of one folder compare equal
// and paths built below it match the paths the file system reports.
#pragma once

#include <filesystem>

namespace vesk::core::fs {

// `path` made absolute (against the current folder), lexically normal ("a/./b", "a//b" and
// "a/x/../b" become "a/b") and without a trailing separator ("/w/repo/" becomes "/w/repo"; "/"
// stays). Links are not resolved: the folder keeps the name the user chose.
std::filesystem::path normal_worktree_path(const std::filesystem::path& path);

}  // namespace vesk::core::fs
