#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "desktop/config/system_open.hpp"
#include "desktop/config/test_support.hpp"

namespace vesk::desktop::config {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Puts `folder` alone on PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::filesystem::path& folder) {
    if (const char* old = ::getenv("PATH")) old_ = old;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~PathOverride() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(OpenWithDefaultApp, StartsXdgOpenWithThePathAndReturnsWithoutWaiting) {
  TempDir dir;
  const std::filesystem::path marker = dir.path() / "opened";
  const std::filesystem::path script = dir.path() / "xdg-open";
  const std::filesystem::path release = dir.path() / "release";
  // The fake handler records its argument and its standard input, then stays, like an editor,
  // until the test releases it (or for at most 20 seconds).
  write_text(script, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|' \"$1\" > '" + marker.native() + ".tmp'\n"
                     "cat >> '" + marker.native() + ".tmp'\nmv '" + marker.native() + ".tmp' '" +
                     marker.native() + "'\ni=0\nwhile [ ! -e '" + release.native() +
                     "' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n");
  ::chmod(script.c_str(), 0755);
  PathOverride path(dir.path());

  const auto started = std::chrono::steady_clock::now();
  open_with_default_app("/home/ana/.vesk/config.json");
  const auto took = std::chrono::steady_clock::now() - started;
  write_text(release, "");
  EXPECT_LT(took, std::chrono::seconds(15)) << "waited for the handler to finish";

  for (int i = 0; i < 400 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_text(marker), "/home/ana/.vesk/config.json|");
}

TEST(OpenWithDefaultApp, MissingHandlerIsReported) {
  TempDir dir;
  PathOverride path(dir.path());
  try {
    open_with_default_app("/tmp/x");
    FAIL() << "no failure";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

}  // namespace
}  // namespace vesk::desktop::config
