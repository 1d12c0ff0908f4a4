#include "desktop/bots/conversations/confidential_marks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/bots/conversations/conversation_testing.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;

class ConfidentialMarks : public testing::ConversationFolder {
 protected:
  std::filesystem::path file() const { return path() / std::string(kConfidentialFile); }
  Ledger read_text(const std::string& text) {
    vesk::testing::write_file(file(), text);
    return read_confidential_marks(folder());
  }
};

TEST_F(ConfidentialMarks, FilesReadAsTheirLedgers) {
  EXPECT_EQ(read_confidential_marks(folder()), Ledger{});
  EXPECT_EQ(read_text("{}"), Ledger{});
  EXPECT_EQ(read_text(R"({"marked":["b","a","b"],"other":1})").marked,
            (std::set<std::string>{"a", "b"}));
  const Ledger plans =
      read_text(R"({"plans":{"t2":{"confidential":true,"why":"x"},"t1":{"confidential":false},)"
                R"("t2":{"confidential":false}}})");
  EXPECT_EQ(plans.plans, (std::map<std::string, TurnPlan>{{"t1", {false}}, {"t2", {false}}}));
  // A plan in its positional form, its one element the flag.
  EXPECT_EQ(read_text(R"({"plans":{"t":[true]}})").plans,
            (std::map<std::string, TurnPlan>{{"t", {true}}}));
}

// The file is read whole: a ledger written past 16 MiB reads back.
TEST_F(ConfidentialMarks, ALedgerOfAnyWrittenSizeReadsBack) {
  Ledger ledger;
  ledger.mark(std::string(size_t{1} << 20, '\x01'));
  ledger.set_plan(std::string(size_t{1} << 20, '\x02'), true);
  write_confidential_marks(folder(), ledger);
  EXPECT_GT(std::filesystem::file_size(file()), size_t{16} << 20);
  EXPECT_EQ(read_confidential_marks(folder()), ledger);
}

TEST_F(ConfidentialMarks, BrokenFileIsAFolderErrorAndStaysAsItIs) {
  for (const std::string_view text :
       {R"([])", R"({"plans":{"t":{}}})", R"({"plans":{"t":[]}})",
        R"({"plans":{"t":{"confidential":1}}})", R"({"marked":[],"marked":[]})",
        R"({"plans":{"t":{"confidential":true,"confidential":true}}})", R"({"marked":"a"})"}) {
    SCOPED_TRACE(std::string(text));
    vesk::testing::write_file(file(), text);
    try {
      read_confidential_marks(folder());
      ADD_FAILURE() << "read";
    } catch (const BotError& e) {
      EXPECT_EQ(e.kind(), Kind::FolderAccess);
      EXPECT_EQ(std::string(e.what()),
                "could not read or write the bot's folder: the confidential marks of this "
                "conversation cannot be read, so it was left as it is");
    }
    EXPECT_EQ(vesk::testing::read_file(file()), text);
  }
}

TEST_F(ConfidentialMarks, WrittenSortedAndIndentedWithoutUnknownKeys) {
  Ledger ledger = read_text(R"({"plans":{"t":{"confidential":true,"why":"x"}}})");
  ledger.mark("b");
  ledger.mark("a");
  ledger.set_plan("q", false);
  write_confidential_marks(folder(), ledger);
  EXPECT_EQ(vesk::testing::read_file(file()),
            "{\n  \"marked\": [\n    \"a\",\n    \"b\"\n  ],\n  \"plans\": {\n"
            "    \"q\": {\n      \"confidential\": false\n    },\n"
            "    \"t\": {\n      \"confidential\": true\n    }\n  }\n}");
  EXPECT_EQ(read_confidential_marks(folder()), ledger);
}

TEST(ConfidentialLedger, PlansAndMarksDecideConfidentiality) {
  Ledger ledger;
  ledger.set_plan("t1", false);
  EXPECT_TRUE(ledger.marked.empty());
  EXPECT_FALSE(is_confidential(ledger));
  ledger.set_plan("t2", true);
  EXPECT_TRUE(ledger.is_marked("t2"));
  EXPECT_TRUE(is_confidential(ledger));
  ledger.remove_plan("t2");
  EXPECT_TRUE(is_confidential(ledger));
  ledger.unmark("t2");
  EXPECT_FALSE(is_confidential(ledger));
  EXPECT_EQ(ledger.plan_of("t1"), TurnPlan{false});
  EXPECT_EQ(ledger.plan_of("t2"), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::bots
