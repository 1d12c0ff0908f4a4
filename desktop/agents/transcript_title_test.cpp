#include "desktop/agents/transcript_title.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

class TranscriptTitle : public ::testing::Test {
 protected:
  void append(const std::string& text) {
    std::ofstream(path_, std::ios::app | std::ios::binary) << text;
  }
  void rewrite(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::optional<std::string> read() { return read_session_title(state_, path_); }

  vesk::testing::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "abc.jsonl";
  TranscriptTitleState state_;
};

TEST_F(TranscriptTitle, LinesAppendedInPiecesAreReadWhole) {
  EXPECT_EQ(read(), std::nullopt);  // no file yet
  append(R"({"type":"user","message":"hi"})"
         "\n"
         R"({"type":"ai-title","aiT)");
  EXPECT_EQ(read(), std::nullopt);
  append(R"(itle":"  Fix the parser "})");
  EXPECT_EQ(read(), std::nullopt);  // the line has no line feed yet
  append("\n");
  EXPECT_EQ(read(), "Fix the parser");
  append("not json but \"ai-title\"\n");
  EXPECT_EQ(read(), "Fix the parser");
}

TEST_F(TranscriptTitle, CustomTitleWinsAndBlankTitlesClear) {
  append(R"({"type":"custom-title","customTitle":"Mine"})"
         "\n"
         R"({"type":"ai-title","aiTitle":"Later AI"})"
         "\n");
  EXPECT_EQ(read(), "Mine");
  append(R"({"type":"custom-title","customTitle":"   "})"
         "\n");
  EXPECT_EQ(read(), "Later AI");
  append(R"({"type":"ai-title","aiTitle":""})"
         "\n");
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(TranscriptTitle, ARewrittenFileIsReadFromItsStart) {
  append(R"({"type":"ai-title","aiTitle":"A rather long first title"})"
         "\n");
  EXPECT_EQ(read(), "A rather long first title");
  rewrite(R"({"type":"ai-title","aiTitle":"Short"})"
          "\n");
  EXPECT_EQ(read(), "Short");
  std::filesystem::remove(path_);
  EXPECT_EQ(read(), "Short");  // a failed read keeps what was found
}

}  // namespace
}  // namespace vesk::desktop::agents
