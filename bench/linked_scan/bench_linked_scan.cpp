// The scan of a linked folder against `find` walking the same tree with the same skip rules.
//
// A tree of 10,000 directories and 1,000 small repositories is generated, with node_modules and
// hidden folders full of files beside them. With the tree warm in the page cache, the program
// times `scan_linked_folder` (the scan cache bypassed) and
//   find ROOT -mindepth 1 -maxdepth 8 \( -name '.*' -o -name node_modules -o -name target
//        -o -name venv -o -name __pycache__ \) -prune -o -type d -print >/dev/null
// best of 5 each, and prints `ratio linked_scan: VALUE` (our time / find's; below 1.0 is faster).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/workspace/linked_folder_scan.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kGroups = 100;
constexpr int kDirsPerGroup = 100;
constexpr int kReposPerGroup = 10;
constexpr int kFilesPerHiddenFolder = 200;
constexpr int kRounds = 5;

void touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("could not create " + path.string());
  ::close(fd);
}

void generate(const fs::path& root) {
  for (int g = 0; g < kGroups; ++g) {
    const fs::path group = root / ("group" + std::to_string(g));
    for (int d = 0; d < kDirsPerGroup; ++d) {
      const fs::path dir = group / ("dir" + std::to_string(d));
      fs::create_directories(dir);
      if (d < kReposPerGroup) {
        const fs::path repo = dir / "repo";
        fs::create_directories(repo / ".git" / "objects");
        fs::create_directories(repo / "src");
        touch(repo / ".git" / "HEAD");
        touch(repo / "src" / "main.c");
      }
    }
    for (const char* hidden : {"node_modules", ".cache"}) {
      const fs::path folder = group / hidden / "pkg";
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerHiddenFolder; ++f) touch(folder / ("f" + std::to_string(f)));
    }
  }
}

double run_find(const fs::path& root) {
  const std::string script =
      "find \"$1\" -mindepth 1 -maxdepth 8 \\( -name '.*' -o -name node_modules -o -name target "
      "-o -name venv -o -name __pycache__ \\) -prune -o -type d -print >/dev/null";
  std::vector<std::string> args = {"/bin/sh", "-c", script, "sh", root.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("could not start find");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("find failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_scan(const fs::path& root) {
  const auto start = Clock::now();
  const auto scan = vesk::desktop::workspace::scan_linked_folder(root);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (scan.repos.size() != kGroups * kReposPerGroup)
    throw std::runtime_error("scan missed repositories");
  return seconds;
}

}  // namespace

int main() {
  vesk::testing::TempDir temp;
  const fs::path root = temp / "tree";
  generate(root);
  run_find(root);  // warm the caches
  run_scan(root);
  double best_scan = 1e9;
  double best_find = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    best_scan = std::min(best_scan, run_scan(root));
    best_find = std::min(best_find, run_find(root));
  }
  std::printf("linked scan %.2f ms, find %.2f ms\n", best_scan * 1e3, best_find * 1e3);
  std::printf("ratio linked_scan: %.3f\n", best_scan / best_find);
  return 0;
}
