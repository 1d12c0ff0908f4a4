#include "desktop/bots/registry/one_task_registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bots/registry/root.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

TEST(OneTaskRegistry, ReadsOnlyAPlainArrayOfStringsInARegularFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::optional<std::vector<std::string>> ids;  // none: refused as invalid
  };
  const std::string big(kOneTaskRegistryMaxBytes + 1, ' ');
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, std::vector<std::string>{}},
      // The file's order is kept, and a repeated id counts once.
      {"ids out of order",
       [](const fs::path& f) {
         testing::write_file(f, R"(["c","a","b","a"]  )"
                                "\n");
       },
       std::vector<std::string>{"c", "a", "b"}},
      {"empty array", [](const fs::path& f) { testing::write_file(f, "[]"); },
       std::vector<std::string>{}},
      {"not strings", [](const fs::path& f) { testing::write_file(f, R"(["a",1])"); },
       std::nullopt},
      {"an object", [](const fs::path& f) { testing::write_file(f, R"({"a":"b"})"); },
       std::nullopt},
      {"text after", [](const fs::path& f) { testing::write_file(f, R"(["a"] x)"); }, std::nullopt},
      {"too large", [&big](const fs::path& f) { testing::write_file(f, "[" + big + "]"); },
       std::nullopt},
      {"a directory", [](const fs::path& f) { fs::create_directory(f); }, std::nullopt},
      {"a link to a good file",
       [](const fs::path& f) {
         testing::write_file(f.parent_path() / "elsewhere.json", R"(["a"])");
         fs::create_symlink(f.parent_path() / "elsewhere.json", f);
       },
       std::nullopt},
      {"a FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    c.make(home.path() / kOneTaskRegistryName);
    if (c.ids) {
      EXPECT_EQ(read_one_task_registry(bots_root_of(home.path()).path), *c.ids);
    } else {
      try {
        read_one_task_registry(bots_root_of(home.path()).path);
        ADD_FAILURE() << "read";
      } catch (const OneTaskRegistryError& e) {
        EXPECT_STREQ(e.what(), "The one-task worker registry is invalid.");
      }
    }
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
