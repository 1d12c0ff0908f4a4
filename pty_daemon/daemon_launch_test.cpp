#include "pty_daemon/daemon_launch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::pty_daemon {
namespace {

namespace fs = std::filesystem;

struct stat stat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

bool same_file(const fs::path& a, const fs::path& b) {
  const struct stat x = stat_of(a), y = stat_of(b);
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Whether files in `dir` can be cloned (then the copy is a clone, never a link).
bool clones_files(const fs::path& dir) {
  testing::write_file(dir / "clone-source", "bytes");
  const int from = ::open((dir / "clone-source").c_str(), O_RDONLY | O_CLOEXEC);
  const int to = ::open((dir / "clone-target").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const bool cloned = ::ioctl(to, FICLONE, from) == 0;
  ::close(from);
  ::close(to);
  fs::remove(dir / "clone-source");
  fs::remove(dir / "clone-target");
  return cloned;
}

void write_program(const fs::path& path, const std::string& text, mode_t mode = 0755) {
  testing::write_file(path, text);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A home on the program's file system links the program and its library instead of copying them;
// a program replaced by a rename leaves the linked copy as it was until the next check; a program
// written in place (which writes the link too) is found by the check and gets a copy of its own.
TEST(DaemonCopy, LinksTheProgramAndGivesOneWrittenInPlaceACopyOfItsOwn) {
  testing::TempDir dir;
  if (clones_files(dir.path())) GTEST_SKIP() << "this file system clones files: the copy is a clone";
  const fs::path program = dir / "app" / "vesk_ide";
  const fs::path library = dir / "app" / kProgramLibraryName;
  write_program(program, "#!/bin/sh\necho the first program\n");
  write_program(library, "the first library");
  const fs::path folder = dir / "home";
  const fs::path copy = daemon_copy_path(folder);

  const auto replace_by_rename = [&](const std::string& text) {
    const std::string before = testing::read_file(copy);
    write_program(dir / "app" / "vesk_ide.new", text);
    fs::rename(dir / "app" / "vesk_ide.new", program);
    EXPECT_EQ(testing::read_file(copy), before);  // the copy still runs the program it was
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    CopyCheck expected;
    bool linked;
  };
  const std::vector<Step> steps = {
      {"first launch", [] {}, CopyCheck::Replaced, true},
      {"nothing changed", [] {}, CopyCheck::Unchanged, true},
      // Linking it elsewhere changes the program's change time, not its bytes.
      {"another home links the program", [&] { check_daemon_copy(program, dir / "other-home"); },
       CopyCheck::Identical, true},
      {"program replaced by a rename", [&] { replace_by_rename("#!/bin/sh\necho the second program\n"); },
       CopyCheck::Replaced, true},
      {"program written in place", [&] { testing::write_file(program, "#!/bin/sh\necho written in place\n"); },
       CopyCheck::Replaced, false},
      {"after that check", [] {}, CopyCheck::Unchanged, false},
      {"program replaced by a rename again", [&] { replace_by_rename("#!/bin/sh\necho the third program\n"); },
       CopyCheck::Replaced, true},
      // Others may write it: it cannot serve as the copy itself.
      {"program made writable by its group", [&] { ASSERT_EQ(::chmod(program.c_str(), 0775), 0); },
       CopyCheck::Replaced, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const DaemonCopy checked = check_daemon_copy(program, folder);
    EXPECT_EQ(checked.path, copy);
    EXPECT_EQ(checked.program, step.expected);
    EXPECT_EQ(same_file(copy, program), step.linked);
    EXPECT_EQ(testing::read_file(copy), testing::read_file(program));
    if (!step.linked) {
      EXPECT_EQ(stat_of(copy).st_mode & 0777, 0700u);
    }
  }
  // The library, unchanged all along, is still the one linked at the first launch.
  EXPECT_TRUE(same_file(folder / "bin" / kProgramLibraryName, library));
  for (const auto& entry : fs::directory_iterator(folder / "bin")) {
    EXPECT_FALSE(entry.path().string().ends_with(".partial")) << entry.path();
  }
}

}  // namespace
}  // namespace vesk::pty_daemon
