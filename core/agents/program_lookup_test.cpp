#include "core/agents/program_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace stdfs = std::filesystem;

// Sets PATH (or unsets it) for one test and restores it afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    if (value) {
      ::setenv("PATH", value->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ~ScopedPath() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
  }

 private:
  std::optional<std::string> old_;
};

void make_file(const stdfs::path& path, mode_t mode) {
  testing::write_file(path, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(ProgramLookupTest, NeedsAnExecutableRegularFileOnPath) {
  testing::TempDir temp;
  make_file(temp / "a" / "plain", 0644);
  make_file(temp / "a" / "tool", 0700);
  make_file(temp / "b" / "plain", 0755);
  stdfs::create_directories(temp / "a" / "folder");
  stdfs::create_symlink(temp / "a" / "tool", temp / "b" / "linked");

  const std::string path = (temp / "missing").string() + ":" + (temp / "a").string() + ":" +
                           (temp / "b").string();
  ScopedPath scoped(path);
  EXPECT_TRUE(program_on_path("tool"));
  EXPECT_TRUE(program_on_path("plain"));  // not executable in a, executable in b
  EXPECT_TRUE(program_on_path("linked"));
  EXPECT_FALSE(program_on_path("folder"));
  EXPECT_FALSE(program_on_path("absent"));
  {
    ScopedPath unset(std::nullopt);
    EXPECT_FALSE(program_on_path("tool"));
  }
}


// Changes the current folder for one test and restores it afterwards.
class ScopedCwd {
 public:
  explicit ScopedCwd(const stdfs::path& folder) : old_(stdfs::current_path()) {
    stdfs::current_path(folder);
  }
  ~ScopedCwd() { stdfs::current_path(old_); }

 private:
  stdfs::path old_;
};

TEST(ProgramLookupTest, EmptyEntriesMeanTheCurrentFolderInTheirPlace) {
  testing::TempDir temp;
  make_file(temp / "cwd" / "here", 0755);
  make_file(temp / "cwd" / "claude.exe", 0755);
  make_file(temp / "bin" / "there", 0755);
  make_file(temp / "foreign" / "owned", 0700);
  make_file(temp / "bin" / "claude", 0755);
  stdfs::create_directories(temp / "early" / "claude");
  make_file(temp / "early" / "plain", 0644);
  make_file(temp / "bin" / "plain", 0755);
  stdfs::create_directories(temp / "cwd" / "dir-link-target");
  stdfs::create_symlink(temp / "nowhere", temp / "cwd" / "dangling");
  stdfs::create_directory_symlink(temp / "cwd" / "dir-link-target", temp / "cwd" / "dirlink");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((temp / "foreign" / "owned").c_str(), 65534, 65534), 0);
  }
  ScopedCwd cwd(temp / "cwd");
  const std::string bin = (temp / "bin").string();
  const std::string early = (temp / "early").string();
  const struct {
    std::optional<std::string> path;
    std::string program;
    bool found;
  } cases[] = {
      {"", "here", true},
      {"", "there", false},
      {bin + "::/nonexistent", "here", true},
      {bin + ":", "here", true},
      {":" + bin, "there", true},
      {bin, "here", false},
      {"/nonexistent/", "here", false},
      {bin + "/", "there", true},
      {"", "claude", false},
      {"", "dangling", false},
      {"", "dirlink", false},
      {(temp / "foreign").string(), "owned", true},
      {std::nullopt, "here", false},
      {early + ":" + bin, "claude", true},
      {early, "claude", false},
      {early + ":" + bin, "plain", true},
      {early, "plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("PATH=" + c.path.value_or("(unset)") + " " + c.program);
    ScopedPath scoped(c.path);
    EXPECT_EQ(program_on_path(c.program), c.found);
  }
}

}  // namespace
}  // namespace vesk::core::agents
