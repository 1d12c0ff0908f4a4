// `bots_activity` through the dispatcher, over a real bot thread folder.
#include "desktop/bots/conversations/activity_commands.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/conversations/activity_store.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

constexpr std::string_view kThread = "0123456789abcdef0123456789abcdef";

std::string ids_json(size_t count, size_t bytes) {
  std::string json = "[";
  for (size_t i = 0; i < count; ++i) {
    json += (i == 0 ? "\"" : ",\"") + std::string(bytes, 'a') + "\"";
  }
  return json + "]";
}

std::string args(std::string_view conversation, std::string_view reply_ids = "[]",
                 std::string_view after = "null") {
  return R"({"conversation":")" + std::string(conversation) + R"(","after":)" + std::string(after) +
         R"(,"replyIds":)" + std::string(reply_ids) + "}";
}

TEST(ActivityCommands, ReadTheSnapshotOfAThreadAndRefuseBadQueries) {
  vesk::testing::TempDir home;
  const std::filesystem::path thread = home / "bots" / "ana" / "threads" / std::string(kThread);
  vesk::testing::write_file(home / "bots" / "ana" / "bot.json", "{}");
  vesk::testing::write_file(thread / "thread.json", "{}");
  CommandHarness harness([] {
    ipc::CommandTable table;
    register_activity_commands(table);
    return table;
  }());
  harness.manage(std::make_shared<BotsRoot>(bots_root_of(home.path())));
  const std::string key = "bot:ana:" + std::string(kThread);
  const std::string empty = R"({"revision":0,"runs":[],"removedReplies":[]})";

  expect_command_cases(
      harness,
      {
          {"never ran", "bots_activity", args(key, ids_json(100, 128)), true, empty, ""},
          {"101 ids", "bots_activity", args(key, ids_json(101, 1)), false,
           R"({"kind":"changeRefused","message":"Invalid bot activity query"})", ""},
          {"long id", "bots_activity", args(key, ids_json(1, 129)), false, "", "changeRefused"},
          {"bot without thread", "bots_activity", args("bot:ana"), false,
           R"({"kind":"changeRefused","message":"Unknown conversation"})", ""},
          {"empty thread", "bots_activity", args("bot:ana:"), false, "", "changeRefused"},
          {"empty bot", "bots_activity", args("bot::" + std::string(kThread)), false, "",
           "changeRefused"},
          {"channel prefix alone", "bots_activity", args("channel:"), false, "", "changeRefused"},
          {"channel id with colon", "bots_activity", args("channel:a:b"), false, "",
           "changeRefused"},
          {"no such channel", "bots_activity", args("channel:team"), false,
           R"({"kind":"invalidBot","message":"there is no channel with that id"})", ""},
          {"no such bot", "bots_activity", args("bot:bo:" + std::string(kThread)), false,
           R"({"kind":"invalidBot","message":"there is no bot with that id"})", ""},
          {"no such thread", "bots_activity", args("bot:ana:" + std::string(32, 'f')), false,
           R"({"kind":"invalidBot","message":"there is no thread with that id"})", ""},
          {"negative after", "bots_activity", args(key, "[]", "-1"), false, "", ""},
      });

  const std::optional<ActivityHandle> run = start_activity_run(thread, key, "ana", "m1", false);
  ASSERT_TRUE(run);
  const ipc::Reply answer = harness.call("bots_activity", args(key, R"(["m1"])", "1"));
  ASSERT_TRUE(answer.ok);
  const std::string body = core::json::to_string(answer.value);
  EXPECT_NE(body.find(R"("revision":1,"runs":[{"id":")" + run->run_id), std::string::npos) << body;

  core::sqlite::Connection::open(thread / kActivityFile)
      .exec("UPDATE activity_runs SET body = 'x'");
  expect_command_cases(harness,
                       {{"unreadable run", "bots_activity", args(key), false, "", "invalidBot"}});
  const ipc::Reply unreadable = harness.call("bots_activity", args(key));
  const std::string failure = core::json::to_string(unreadable.value);
  EXPECT_NE(failure.find("could not read or write the conversation database: "), std::string::npos)
      << failure;
}

}  // namespace
}  // namespace vesk::desktop::bots
