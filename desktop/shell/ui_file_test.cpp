#include "desktop/shell/ui_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace vesk::desktop::shell {
namespace {

TEST(UiFile, IsWrittenPrivatelyAndRemoved) {
  char pattern[] = "/tmp/vesk-ui-test-XXXXXX";
  std::filesystem::path home = mkdtemp(pattern);
  write_ui_file(home, UiFile{"http://127.0.0.1:1234", std::string(64, 'f')});
  write_ui_file(home, UiFile{"http://127.0.0.1:5678", std::string(64, 'e')});
  struct stat info {};
  ASSERT_EQ(stat(ui_file_path(home).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(ui_file_path(home));
  std::stringstream text;
  text << in.rdbuf();
  UiFile read = json::from_str<UiFile>(text.str());
  EXPECT_EQ(read.address, "http://127.0.0.1:5678");
  EXPECT_EQ(read.token, std::string(64, 'e'));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), {}), 1);
  EXPECT_TRUE(is_ui_file_temporary(".ui.json.a1B2c3"));
  for (const char* other : {"ui.json", ".ui.json.", ".ui.json.a1B2c", ".ui.json.a1B2c3.tmp", "x.ui.json.a1B2c3"}) {
    EXPECT_FALSE(is_ui_file_temporary(other)) << other;
  }
  remove_ui_file(home);
  EXPECT_FALSE(std::filesystem::exists(ui_file_path(home)));
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace vesk::desktop::shell
