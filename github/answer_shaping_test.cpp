#include "github/answer_shaping.hpp"

#include <gtest/gtest.h>

namespace vesk::github {
namespace {

TEST(AnswerShaping, Labels) {
  struct Case {
    std::string text;
    std::string cleaned;
  };
  const std::string cyrillic160 = [] {
    std::string s;
    for (int i = 0; i < 161; ++i) s += "\xd0\x96";  // Ж
    return s;
  }();
  const std::string letters160_with_controls = [] {
    std::string s;
    for (int i = 0; i < 160; ++i) s += (i % 16 == 0 ? "\x01" : "") + std::string(1, 'a' + i % 26);
    return s;
  }();
  for (const Case& c : std::vector<Case>{
           {"   ", "Pull request"},
           {"\x01\x02\t", "Pull request"},
           {"  a" + std::string(1, '\0') + "b  ", "ab"},
           {"a\xe2\x80\xae" "b", "ab"},              // right-to-left override
           {"a\xe2\x81\xa6" "b", "ab"},              // left-to-right isolate
           {"a\xe2\x80\x8f" "b", "a\xe2\x80\x8f" "b"},  // a right-to-left mark stays
           {" " + std::string(1, '\0') + " x", " x"},
           {"\xc2\xa0title\xe2\x80\x83", "title"},    // no-break and em spaces trimmed
           {std::string(200, 'x'), std::string(160, 'x')},
           {cyrillic160, cyrillic160.substr(0, 320)},
       }) {
    EXPECT_EQ(clean_label(c.text, "Pull request"), c.cleaned) << c.text;
  }
  EXPECT_EQ(clean_label(letters160_with_controls, "x").size(), 160u);
}

TEST(AnswerShaping, Timestamps) {
  EXPECT_EQ(clean_timestamp("2026-03-10T12:00:00Z"), "2026-03-10T12:00:00Z");
  EXPECT_EQ(clean_timestamp("2026-03-10T12:00:00.5+01:00"), "2026-03-10T12:00:00.5+01:00");
  EXPECT_EQ(clean_timestamp("2026-03-10 12:00:00Z"), "");
  EXPECT_EQ(clean_timestamp("yesterday"), "");
  EXPECT_EQ(clean_timestamp(std::string(41, '1')), "");
  EXPECT_EQ(clean_timestamp(std::string(40, '1')), std::string(40, '1'));
  EXPECT_EQ(clean_timestamp(""), "");
}

TEST(AnswerShaping, FilePatchesShareThePageBudget) {
  size_t budget = 24'576;
  const auto file = [](std::optional<std::string> patch) {
    return FileResponse{"a", std::nullopt, "modified", 1, 2, std::move(patch)};
  };
  struct Step {
    std::optional<std::string> patch;
    GitHubPatchStatus status;
    size_t budget_after;
  };
  for (const Step& s : std::vector<Step>{
           {std::string(12'289, 'p'), GitHubPatchStatus::OmittedByLimit, 24'576},
           {std::string(12'288, 'p'), GitHubPatchStatus::Available, 12'288},
           {std::string(12'288, 'p'), GitHubPatchStatus::Available, 0},
           {std::string(1, 'p'), GitHubPatchStatus::OmittedByLimit, 0},
           {std::nullopt, GitHubPatchStatus::Unavailable, 0},
           {std::string(), GitHubPatchStatus::Unavailable, 0},
       }) {
    const auto entry = pull_file_entry(file(s.patch), budget);
    EXPECT_EQ(entry.patch_status, s.status);
    EXPECT_EQ(entry.patch.has_value(), s.status == GitHubPatchStatus::Available);
    EXPECT_EQ(budget, s.budget_after);
  }
  size_t room = 1000;
  const auto entry = pull_file_entry(FileResponse{"b/c", "b/old", "\x01", 3, 4, "@@ -1 +1 @@\n-a\n+b"}, room);
  EXPECT_EQ(entry.status, "unknown");
  EXPECT_EQ(entry.previous_path, std::optional<std::string>("b/old"));
  EXPECT_EQ(room, 1000u - 17u);
}

}  // namespace
}  // namespace vesk::github
