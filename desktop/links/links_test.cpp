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
#include "desktop/links/system_opener.hpp"

namespace vesk::desktop::links {
namespace {
namespace fs = std::filesystem;

TEST(OpenableLink, OnlyHttpsWithoutBlanksOrControls) {
  using F = LinkFault;
  struct Case {
    std::string text;
    LinkFault fault;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", F::None},
      {"https://x", F::None},
      {"https://", F::NotHttps},
      {"http://example.com", F::NotHttps},
      {"HTTPS://example.com", F::NotHttps},
      {"Https://example.com", F::NotHttps},
      {" https://example.com", F::NotHttps},
      {"https://exa mple.com", F::NotHttps},
      {"https://example.com\t", F::NotHttps},
      {"https://example.com\n", F::NotHttps},
      {"https://example.com/\xC2\xA0", F::NotHttps},      // no-break space
      {"https://example.com/\xE3\x80\x80", F::NotHttps},  // ideographic space
      {std::string("https://example.com\0.evil.test", 30), F::NotHttps},
      {"https://example.com/\x7F", F::NotHttps},
      {"https://example.com/\xC2\x9B", F::NotHttps},                  // C1 control
      {"https://example.com/\xED\xA0\x80", F::NotHttps},              // an unpaired surrogate
      {"https://exa\xE2\x80\xA8mple.com", F::NotHttps},               // a line separator
      {"https://example.com/\xE2\x80\xAEgpj.exe", F::Bidirectional},  // U+202E
      {"https://exa\xE2\x81\xA7mple.com", F::Bidirectional},          // U+2067
      {"https://example.com/\xE2\x80\x8Fgpj.exe", F::Bidirectional},  // U+200F
      {"https://example.com/\xD8\x9C", F::Bidirectional},             // U+061C
      {"https://b\xC3\xBC"
       "cher.example/\xE6\x97\xA5",
       F::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link_fault(c.text), c.fault) << c.text;
    EXPECT_EQ(is_openable_link(c.text), c.fault == F::None) << c.text;
  }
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

TEST_F(FakeOpener, RefusesBeforeStartingAnythingSayingWhy) {
  ::setenv("PATH", dir_.c_str(), 1);
  const std::pair<std::string, std::string> cases[] = {
      {"http://example.com", "only https links can be opened"},
      {std::string("https://example.com\0.evil.test", 30), "only https links can be opened"},
      {"https://example.com/a b", "only https links can be opened"},
      {"https://example.com/\xE2\x80\xAEgpj.exe",
       "links with bidirectional controls cannot be opened"},
  };
  for (const auto& [link, sentence] : cases) {
    try {
      open_link(link);
      ADD_FAILURE() << link;
    } catch (const ipc::AppError& e) {
      EXPECT_EQ(e.kind(), ipc::IpcErrorKind::InvalidLink);
      EXPECT_EQ(e.message(), sentence);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(dir_ / "seen"));
}

// A link is handed over at any length one argument may have (131,072 bytes with its NUL); a
// longer one cannot be handed over, and says so.
TEST_F(FakeOpener, ALinkAsLongAsAnArgumentMayBeIsHandedOver) {
  ::setenv("PATH", dir_.c_str(), 1);
  const std::string longest = "https://example.com/" + std::string(131'071 - 20, 'a');
  open_link(longest);
  EXPECT_EQ(seen(), longest + "|1");
  try {
    open_link(longest + "a");
    FAIL();
  } catch (const ipc::AppError& e) {
    EXPECT_EQ(e.kind(), ipc::IpcErrorKind::FileSystem);
    EXPECT_STREQ(e.what(), "could not open the link: Argument list too long");
  }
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

// The opener's verdict counts: an exit other than 0 fails the open, saying why; one that runs on
// (an application in its place) has handed the target over.
TEST_F(FakeOpener, AnOpenerThatCannotOpenTheTargetFailsTheOpen) {
  ::setenv("PATH", dir_.c_str(), 1);
  const std::pair<std::string, std::string> cases[] = {
      {"exit 0", ""},
      {"exit 3", "no application is set up to open it"},
      {"exit 4", "the application could not open it"},
      {"exit 9", "xdg-open failed with exit code 9"},
      {"exec /bin/sleep 6", ""},
  };
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(body);
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\n" << body << "\n";
    std::string got;
    try {
      open_with_system((dir_ / "config.json").string());
    } catch (const std::system_error& e) {
      got = e.code().message();
    }
    EXPECT_EQ(got, error);
  }
}

}  // namespace
}  // namespace vesk::desktop::links
