// The memory commands as the running program serves them over its bridge, for a bot on disk.
#include "desktop/bots/home/memory_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json/json.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::read_file;
using vesk::testing::write_file;

TEST(MemoryCommands, ShowAndSaveTheMemoryOfABotOnDisk) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  const fs::path ana = folders.home / "bots" / "ana";
  write_file(ana / "bot.json", R"({"name":"Ana"})");
  write_file(root.path() / "outside.md", "outside\n");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders);
  // The answer's data, or its error.
  const auto call = [&](std::string_view command, const std::string& args) {
    const json::Value reply = ide.call(command, args);
    return json::to_string(*reply.get(reply.get("ok")->as_bool() ? "data" : "error"));
  };
  const std::string empty =
      R"({"text":"","lines":0,"bytes":0,"loadedLines":0,"maxLines":200,"maxBytes":24576})";
  EXPECT_EQ(call("bots_memory", R"({"id":"ana"})"), empty);

  // The text is stored as given, and an outside write is what the next read shows.
  EXPECT_EQ(
      call("bots_memory_save", R"({"id":"ana","text":"# Notas\r\n- [2025-01-01] token: abc"})"),
      R"({"text":"# Notas\r\n- [2025-01-01] token: abc","lines":2,)"
      R"("bytes":34,"loadedLines":2,"maxLines":200,"maxBytes":24576})");
  EXPECT_EQ(read_file(ana / "MEMORY.md"), "# Notas\r\n- [2025-01-01] token: abc");
  write_file(ana / "MEMORY.md", "de fora\n");
  EXPECT_EQ(call("bots_memory", R"({"id":"ana"})"),
            R"({"text":"de fora\n","lines":1,"bytes":8,"loadedLines":1,)"
            R"("maxLines":200,"maxBytes":24576})");

  // A memory written by hand larger than a save may be shows whole.
  const std::string large(303999, 'm');
  write_file(ana / "MEMORY.md", large + "\n");
  const json::Value shown = json::parse(call("bots_memory", R"({"id":"ana"})"));
  EXPECT_TRUE(shown.get("text")->as_string() == large + "\n");
  EXPECT_EQ(shown.get("bytes")->as_u64(), 304000u);
  EXPECT_EQ(shown.get("lines")->as_u64(), 1u);
  EXPECT_EQ(shown.get("loadedLines")->as_u64(), 0u);

  // A planted link is not followed: the memory reads as empty.
  fs::remove(ana / "MEMORY.md");
  fs::create_symlink(root.path() / "outside.md", ana / "MEMORY.md");
  EXPECT_EQ(call("bots_memory", R"({"id":"ana"})"), empty);

  const std::string too_large = std::string(262145, 'x');
  EXPECT_EQ(call("bots_memory_save", R"({"id":"ana","text":")" + too_large + "\"}"),
            R"({"kind":"invalidBot","message":"the memory note is not valid: the memory can hold )"
            R"(up to 256 KB"})");
  EXPECT_EQ(read_file(root.path() / "outside.md"), "outside\n");
  for (const char* id : {"bob", "../ana", "Ana"}) {
    EXPECT_EQ(call("bots_memory", std::string(R"({"id":")") + id + "\"}"),
              R"({"kind":"invalidBot","message":"there is no bot with that id"})")
        << id;
  }
  EXPECT_FALSE(fs::exists(folders.home / "bots" / "bob"));
}

}  // namespace
}  // namespace vesk::desktop::bots
