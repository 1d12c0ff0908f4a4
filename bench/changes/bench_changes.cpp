// The change list of a large worktree against the git commands it runs, run one after another.
//
// A repository of 50,000 committed files is generated with git fast-import; then 5,000 files
// are modified, 100 renamed (staged) and 200 new files left untracked. With the cache warm,
// the same program times `list_changed_files` and the three git commands it runs (status,
// unstaged numstat, staged numstat) spawned directly, one after another and all three at once,
// and prints `ratio change_list: VALUE` and `ratio change_list_parallel: VALUE` (our time /
// reference time; below 1.0 is faster). The parallel one is the real limit: the list runs the
// three side by side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/changes/change_list.hpp"
#include "core/git/run_git.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace git = vesk::core::git;
namespace testing = vesk::testing;

constexpr int kFiles = 50'000;
constexpr int kModified = 5'000;
constexpr int kRenamed = 100;
constexpr int kUntracked = 200;
constexpr int kRounds = 7;

std::string file_name(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "src/d%03d/file%05d.txt", i / 100, i);
  return name;
}

std::string file_body(int i, int lines) {
  std::string body;
  for (int line = 0; line < lines; ++line) {
    body += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
  }
  return body;
}

// One commit holding every file, written by fast-import and checked out.
void generate(const std::filesystem::path& root) {
  testing::git(root, {"init", "-q", "-b", "main"});
  std::string stream;
  stream.reserve(kFiles * 400);
  stream +=
      "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata "
      "4\nbase\n";
  for (int i = 0; i < kFiles; ++i) {
    std::string body = file_body(i, 8);
    stream += "M 100644 inline " + file_name(i) + "\ndata " + std::to_string(body.size()) + "\n" +
              body + "\n";
  }
  stream += "\n";
  git::GitCommand import(root);
  import.add({"fast-import", "--quiet"}).input = std::move(stream);
  git::run_git(import);
  testing::git(root, {"checkout", "-q", "-f", "main"});
}

void make_changes(const std::filesystem::path& root) {
  for (int i = 0; i < kModified; ++i) {
    int index = i * (kFiles / kModified);
    testing::write_file(root / file_name(index), "a new first line\n" + file_body(index, 6));
  }
  std::vector<std::string> renamed{"add", "-A", "--"};
  for (int i = 0; i < kRenamed; ++i) {
    int index = i * (kFiles / kModified) + 1;
    std::string to = "moved/" + std::to_string(i) + ".txt";
    std::filesystem::create_directories(root / "moved");
    std::filesystem::rename(root / file_name(index), root / to);
    renamed.push_back(file_name(index));
    renamed.push_back(to);
  }
  testing::git(root, renamed);
  for (int i = 0; i < kUntracked; ++i) {
    testing::write_file(root / "new" / (std::to_string(i) + ".txt"), file_body(i, 12));
  }
}

// Spawns git with the runner's environment and reads its output to the end.
size_t run_directly(const std::filesystem::path& root, std::vector<std::string> args) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) env_store.emplace_back(*e);
  env_store.emplace_back("GIT_TERMINAL_PROMPT=0");
  env_store.emplace_back("GIT_OPTIONAL_LOCKS=0");
  env_store.emplace_back("LC_ALL=C");
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), "git");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
  pid_t pid = 0;
  if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string output;
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return output.size();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  testing::TempDir dir;
  const std::filesystem::path root = dir / "repo";
  std::filesystem::create_directories(root);
  auto start = Clock::now();
  generate(root);
  make_changes(root);
  std::printf("generated %d files in %.1f s\n", kFiles,
              std::chrono::duration<double>(Clock::now() - start).count());

  size_t entries = vesk::core::changes::list_changed_files(root).size();  // warm the cache
  std::printf("change list: %zu entries\n", entries);

  // The list's three calls as git runs them for it.
  const std::vector<std::vector<std::string>> calls = {
      {"-c", "core.fsmonitor=false", "--no-optional-locks", "status", "--porcelain=v1", "-z",
       "--untracked-files=all"},
      {"-c", "core.fsmonitor=false", "--no-optional-locks", "diff", "--numstat", "-z",
       "--no-ext-diff", "--no-textconv"},
      {"-c", "core.fsmonitor=false", "--no-optional-locks", "diff", "--numstat", "-z",
       "--no-ext-diff", "--no-textconv", "--cached"}};
  auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  std::vector<double> ours;
  std::vector<double> serial;
  std::vector<double> parallel;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    entries = vesk::core::changes::list_changed_files(root).size();
    auto t1 = Clock::now();
    for (const auto& call : calls) run_directly(root, call);
    auto t2 = Clock::now();
    {
      std::vector<std::jthread> threads;
      for (const auto& call : calls)
        threads.emplace_back([&root, &call] { run_directly(root, call); });
    }
    auto t3 = Clock::now();
    ours.push_back(ms(t0, t1));
    serial.push_back(ms(t1, t2));
    parallel.push_back(ms(t2, t3));
  }
  const double our_ms = median(ours);
  const double serial_ms = median(serial);
  const double parallel_ms = median(parallel);
  std::printf("list_changed_files: %.1f ms (median of %d)\n", our_ms, kRounds);
  std::printf("git status + 2 numstat, one after another: %.1f ms\n", serial_ms);
  std::printf("git status + 2 numstat, all at once: %.1f ms\n", parallel_ms);
  std::printf("ratio change_list: %.3f\n", our_ms / serial_ms);
  std::printf("ratio change_list_parallel: %.3f\n", our_ms / parallel_ms);
  return 0;
}
