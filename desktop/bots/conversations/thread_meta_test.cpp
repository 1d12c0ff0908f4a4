// The stored form of a thread's `thread.json`: lenient on missing keys, strict on values, and
// written indented by two spaces.
#include <gtest/gtest.h>

#include "desktop/bots/conversations/threads.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

TEST(ThreadMetaForm, ReadsMissingKeysAsDefaultsAndRefusesBadValues) {
  const struct {
    std::string text;
    std::string title;
    uint32_t created_at;
    std::string failure;  // a part of the refusal; "" when it reads
  } cases[] = {
      {"{}", "", 0, ""},
      {R"({"createdAt":4294967295,"x":{"y":1}})", "", 4294967295u, ""},
      {R"(["Plans"])", "Plans", 0, ""},
      {R"({"title":"x","createdAt":-1})", "", 0, "invalid value"},
      {R"({"title":"x","createdAt":4294967296})", "", 0, "invalid value"},
      {R"({"title":"x","createdAt":1.5})", "", 0, "invalid type"},
      {R"({"title":"x","title":"y"})", "", 0, "duplicate field `title`"},
      {R"({"title":7})", "", 0, "invalid type"},
      {R"({"title":"x"} {})", "", 0, "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const ThreadMeta meta = json::from_str<ThreadMeta>(c.text);
      EXPECT_EQ(c.failure, "");
      EXPECT_EQ(meta.title, c.title);
      EXPECT_EQ(meta.created_at.secs, c.created_at);
    } catch (const json::Error& e) {
      EXPECT_NE(c.failure, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(json::to_string_pretty(ThreadMeta{"Trip", {1700000000}}),
            "{\n  \"title\": \"Trip\",\n  \"createdAt\": 1700000000\n}");
}

}  // namespace
}  // namespace vesk::desktop::bots
