// What the remote benches work on: a repository of 5,000 files with 500 modified and 50
// untracked, and source-like text for the files they read.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "testing/git_repo.hpp"

namespace vesk::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::string source_like_text(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "  const auto value_" + std::to_string(line) + " = compute(input[" +
            std::to_string(line % 97) + "], \"label\"); // step " + std::to_string(line) + "\n";
  }
  text.resize(size);
  text.back() = '\n';
  return text;
}

// 5,000 committed files, then 500 of them changed and 50 new ones.
inline void fill_status_repo(const testing::GitRepo& repo) {
  for (int i = 0; i < 5000; ++i) {
    repo.write("src/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".txt",
               "line one\nline two " + std::to_string(i) + "\n");
  }
  repo.commit_all("5,000 files");
  for (int i = 0; i < 500; ++i) {
    repo.write("src/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".txt", "changed\n");
  }
  for (int i = 0; i < 50; ++i) repo.write("new/u" + std::to_string(i) + ".txt", "new\n");
}

}  // namespace vesk::bench
