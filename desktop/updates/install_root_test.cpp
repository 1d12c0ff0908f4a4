#include "desktop/updates/install_root.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::updates {
namespace {
namespace fs = std::filesystem;

TEST(InstallRoot, OnlyAPrivateCurrentLinkedCopyWithAKeyCanReplaceItself) {
  struct Row {
    std::string name;
    std::function<void(const fs::path& root)> change;
    bool key = true;
    std::string reason_part;  // empty: supported
  };
  const std::vector<Row> rows = {
      {"laid out", [](const fs::path&) {}, true, ""},
      {"no key", [](const fs::path&) {}, false, "no key"},
      {"versions writable by the group",
       [](const fs::path& r) { fs::permissions(r / "versions", fs::perms(0770)); }, true,
       "other users"},
      {"root writable by others", [](const fs::path& r) { fs::permissions(r, fs::perms(0703)); },
       true, "other users"},
      {"current points elsewhere",
       [](const fs::path& r) {
         fs::create_directories(r / "versions" / "0.9.15" / "bin");
         fs::remove(r / "current");
         fs::create_directory_symlink("versions/0.9.15", r / "current");
       },
       true, "current/bin/vesk_ide"},
      {"current is a folder",
       [](const fs::path& r) {
         fs::remove(r / "current");
         fs::create_directories(r / "current" / "bin");
       },
       true, "current/bin/vesk_ide"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vesk::testing::TempDir dir;
    const fs::path root = dir / "vesk";
    const fs::path program = root / "versions" / "0.9.16" / "bin" / "vesk_ide";
    vesk::testing::write_file(program, "program");
    fs::create_directory_symlink("versions/0.9.16", root / "current");
    fs::permissions(root, fs::perms(0700));
    fs::permissions(root / "versions", fs::perms(0755));
    row.change(root);
    const InstallRootCheck check = find_install_root(fs::canonical(program), row.key);
    if (row.reason_part.empty()) {
      EXPECT_EQ(check.root, fs::canonical(root));
    } else {
      EXPECT_FALSE(check.root);
      EXPECT_NE(check.reason.find(row.reason_part), std::string::npos) << check.reason;
    }
  }
}

}  // namespace
}  // namespace vesk::desktop::updates
