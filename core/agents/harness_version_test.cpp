#include "core/agents/harness_version.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

TEST(HarnessVersion, ParsesTheFirstRunOfThreeNumbers) {
  struct Case {
    const char* text;
    std::optional<HarnessVersion> expect;
  };
  const Case cases[] = {
      {"claude 1.0.62 (Claude Code)", HarnessVersion{1, 0, 62}},
      {"codex-cli 0.46.0", HarnessVersion{0, 46, 0}},
      {"build 7 version 2.1.5", HarnessVersion{2, 1, 5}},
      {"1.2.3.4", std::nullopt},
      {"9999999999.1.1", std::nullopt},
      {"version 1.2", std::nullopt},
      {"1..2.3 then 4.5.6", HarnessVersion{4, 5, 6}},
      {"4294967295.0.1", HarnessVersion{4294967295u, 0, 1}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_harness_version(c.text), c.expect) << c.text;
  }
  EXPECT_TRUE((HarnessVersion{2, 0, 50} >= HarnessVersion{2, 0, 45}));
  EXPECT_FALSE((HarnessVersion{1, 9, 99} >= HarnessVersion{2, 0, 0}));
}

class FakeToolPath {
 public:
  FakeToolPath() {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", (dir_.path().string() + ":" + old_).c_str(), 1);
  }
  ~FakeToolPath() { ::setenv("PATH", old_.c_str(), 1); }

  void add(const std::string& name, const std::string& script) {
    const auto path = dir_ / name;
    testing::write_file(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
  }

 private:
  testing::TempDir dir_;
  std::string old_;
};

TEST(HarnessVersion, RunsTheToolAndReadsWhatItPrints) {
  FakeToolPath tools;
  tools.add("fake-claude", "[ \"$1\" = --version ] && echo '2.0.50 (Claude Code)'\n");
  tools.add("fake-failing", "echo 'codex-cli 0.129.0'; exit 3\n");
  // Far more than a pipe holds: the output must be read while the tool runs.
  tools.add("fake-chatty", "head -c 204800 /dev/zero | tr '\\0' x; echo ' 3.4.5'\n");
  tools.add("fake-silent", "exit 0\n");
  tools.add("fake-binary", "printf '\\377 1.2.3'\n");
  tools.add("fake-sleeper", "exec sleep 1000\n");
  struct Case {
    const char* program;
    std::optional<HarnessVersion> expect;
  };
  const Case cases[] = {
      {"fake-claude", HarnessVersion{2, 0, 50}},
      {"fake-failing", HarnessVersion{0, 129, 0}},
      {"fake-chatty", HarnessVersion{3, 4, 5}},
      {"fake-silent", std::nullopt},
      {"fake-binary", std::nullopt},
      {"fake-not-installed", std::nullopt},
      {"fake-sleeper", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_harness_version(c.program), c.expect) << c.program;
  }
}

}  // namespace
}  // namespace vesk::core::agents
