#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/links/open_link.hpp"
#include "desktop/links/openable_link.hpp"

namespace vesk::desktop::links {
namespace {
namespace fs = std::filesystem;

TEST(OpenableLink, OnlyHttpsWithoutBlanksOrControls) {
  struct Case {
    std::string text;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"https://x", true},
      {"https://", false},
      {"http://example.com", false},
      {"HTTPS://example.com", false},
      {"Https://example.com", false},
      {" https://example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com\t", false},
      {"https://example.com\n", false},
      {"https://example.com/\xC2\xA0", false},      // no-break space
      {"https://example.com/\xE3\x80\x80", false},  // ideographic space
      {std::string("https://example.com\0.evil.test", 30), false},
      {"https://example.com/\x7F", false},
      {"https://example.com/\xC2\x9B", false},  // C1 control
      {"https://b\xC3\xBC"
       "cher.example/\xE6\x97\xA5",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.text), c.openable) << c.text;
}

class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-links-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    const fs::path script = dir_ / "xdg-open";
    // Shell built-ins only: the tests narrow PATH to this folder.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$#\" > \""
                          << (dir_ / "seen").string() << "\"\n: > \"" << (dir_ / "done").string()
                          << "\"\n";
    ::chmod(script.c_str(), 0755);
    old_path_ = std::getenv("PATH");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // What the opener received, once it wrote it.
  std::string seen() {
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "done"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(dir_ / "seen");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string old_path_;
};

TEST_F(FakeOpener, HandsTheLinkOverAsOneArgument) {
  ::setenv("PATH", dir_.c_str(), 1);
  const std::string link = "https://example.com/a;b'c\"d$(id)`id`&e=|f";
  open_link(link);
  EXPECT_EQ(seen(), link + "|1");
}

TEST_F(FakeOpener, RefusesBeforeStartingAnything) {
  ::setenv("PATH", dir_.c_str(), 1);
  try {
    open_link("http://example.com");
    FAIL();
  } catch (const ipc::AppError& e) {
    EXPECT_EQ(e.kind(), ipc::IpcErrorKind::InvalidLink);
    EXPECT_STREQ(e.what(), "only https links can be opened");
  }
  const std::string too_long = "https://example.com/" + std::string(kMostLinkBytes - 19, 'a');
  try {
    open_link(too_long);
    FAIL();
  } catch (const ipc::AppError& e) {
    EXPECT_EQ(e.kind(), ipc::IpcErrorKind::InvalidLink);
    EXPECT_STREQ(e.what(), "links longer than 32768 bytes cannot be opened");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(dir_ / "seen"));
}

TEST_F(FakeOpener, ALinkOfTheLongestLengthIsHandedOver) {
  ::setenv("PATH", dir_.c_str(), 1);
  const std::string longest = "https://example.com/" + std::string(kMostLinkBytes - 20, 'a');
  open_link(longest);
  EXPECT_EQ(seen(), longest + "|1");
}

TEST_F(FakeOpener, AMissingOpenerIsAFileSystemError) {
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  try {
    open_link("https://example.com");
    FAIL();
  } catch (const ipc::AppError& e) {
    EXPECT_EQ(e.kind(), ipc::IpcErrorKind::FileSystem);
    EXPECT_STREQ(e.what(), "could not open the link: No such file or directory");
  }
}

}  // namespace
}  // namespace vesk::desktop::links
