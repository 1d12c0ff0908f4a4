#include "desktop/teams/team_rules.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "desktop/teams/team_error.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using Kind = TeamError::Kind;
using vesk::testing::thrown;

// Runs `check`; none when it passes, else the kind it failed with.
std::optional<Kind> failure_of_check(const std::function<void()>& check) {
  try {
    check();
  } catch (const TeamError& e) {
    return e.kind();
  }
  return std::nullopt;
}

std::string repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(TeamRules, TextFormsTrimAndCountCharacters) {
  const std::string four_byte = "\xf0\x9f\x98\x80";  // one character of four bytes
  const std::string wide_space = "\xe3\x80\x80";     // U+3000, White_Space
  struct Case {
    std::string name;
    std::function<std::string()> check;
    std::optional<Kind> failure;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"role trimmed", [] { return validate_role("  x "); }, std::nullopt, "x"},
      {"role trimmed of wide spaces", [&] { return validate_role(wide_space + "x\n\t"); },
       std::nullopt, "x"},
      {"role only blanks", [] { return validate_role(" \t "); }, Kind::InvalidRole, ""},
      {"role of 40 four-byte characters", [&] { return validate_role(repeat(four_byte, 40)); },
       std::nullopt, repeat(four_byte, 40)},
      {"role of 41 letters", [] { return validate_role(repeat("a", 41)); }, Kind::InvalidRole, ""},
      {"task of 2000 after trimming",
       [] { return validate_task_text(" " + repeat("t", 2000) + " "); }, std::nullopt,
       repeat("t", 2000)},
      {"task of 2001", [] { return validate_task_text(repeat("t", 2001)); }, Kind::TaskTooLong,
       ""},
      {"empty task", [] { return validate_task_text("   "); }, std::nullopt, ""},
      {"key of 60", [] { return validate_member_key(repeat("k", 60)); }, std::nullopt,
       repeat("k", 60)},
      {"blank key", [] { return validate_member_key("  "); }, Kind::InvalidKey, ""},
      {"message of 8000", [] { return validate_message_text(repeat("m", 8000)); }, std::nullopt,
       repeat("m", 8000)},
      {"blank message", [] { return validate_message_text(" \n"); }, Kind::InvalidMessageText,
       ""},
      {"role prompt of 4001", [] { return validate_role_prompt(repeat("p", 4001)); },
       Kind::InvalidRolePrompt, ""},
      {"note of 20000, name of 60",
       [] { return validate_note(repeat("n", 60), repeat("x", 20000)); }, std::nullopt,
       repeat("n", 60)},
      {"note of 20001", [] { return validate_note("n", repeat("x", 20001)); }, Kind::InvalidNote,
       ""},
      {"note with an empty text", [] { return validate_note(" n ", ""); }, std::nullopt, "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored;
    EXPECT_EQ(failure_of_check([&] { stored = c.check(); }), c.failure);
    if (!c.failure) {
      EXPECT_EQ(stored, c.stored);
    }
  }
}

TEST(TeamRules, IdentifierForms) {
  struct Case {
    std::string name;
    std::function<void()> check;
    std::optional<Kind> failure;
  };
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::vector<Case> cases = {
      {"session of 128", [] { validate_session_id(repeat("a", 128)); }, std::nullopt},
      {"session of - and _", [] { validate_session_id("a-b_C9"); }, std::nullopt},
      {"session of 129", [] { validate_session_id(repeat("a", 129)); }, Kind::InvalidSessionId},
      {"empty session", [] { validate_session_id(""); }, Kind::InvalidSessionId},
      {"session with a dot", [] { validate_session_id("a.b"); }, Kind::InvalidSessionId},
      {"session with a blank", [] { validate_session_id(" a"); }, Kind::InvalidSessionId},
      {"session with a non-ASCII letter", [] { validate_session_id("\xc3\xa9"); },
       Kind::InvalidSessionId},
      {"bot id", [] { validate_bot_id("helper-2"); }, std::nullopt},
      {"bot id with a capital", [] { validate_bot_id("Helper"); }, Kind::InvalidBotId},
      {"bot id of 64", [] { validate_bot_id(repeat("b", 64)); }, std::nullopt},
      {"bot id of 65", [] { validate_bot_id(repeat("b", 65)); }, Kind::InvalidBotId},
      {"empty bot id", [] { validate_bot_id(""); }, Kind::InvalidBotId},
      {"local worktree", [] { validate_worktree("/home/u/repo"); }, std::nullopt},
      {"local worktree with .. inside", [] { validate_worktree("/home/u/../u/repo"); },
       Kind::InvalidWorktree},
      {"local worktree ending in ..", [] { validate_worktree("/home/.."); },
       Kind::InvalidWorktree},
      {"dots in a name are fine", [] { validate_worktree("/home/..x/a..b"); }, std::nullopt},
      {"relative worktree", [] { validate_worktree("repo"); }, Kind::InvalidWorktree},
      {"empty worktree", [] { validate_worktree(""); }, Kind::InvalidWorktree},
      {"untrimmed worktree", [] { validate_worktree(" /w"); }, Kind::InvalidWorktree},
      {"remote worktree", [&] { validate_worktree("vesk-ssh://" + uuid); }, std::nullopt},
      {"remote worktree in capitals",
       [&] { validate_worktree("vesk-ssh://0F8FAD5B-D9CB-469F-A165-70867728950E"); },
       Kind::InvalidWorktree},
      {"remote worktree with a path", [&] { validate_worktree("vesk-ssh://" + uuid + "/x"); },
       Kind::InvalidWorktree},
      {"remote worktree without slashes", [&] { validate_worktree("vesk-ssh:" + uuid); },
       Kind::InvalidWorktree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of_check(c.check), c.failure);
  }
}

TEST(TeamRules, AncestorWalksStopAtRootsGapsAndLoops) {
  auto member = [](std::string id, std::optional<std::string> parent) {
    return TeamMember{.id = std::move(id), .worktree = "/w", .parent_id = std::move(parent)};
  };
  const std::vector<TeamMember> chain = {member("a", std::nullopt), member("b", "a"),
                                         member("c", "b"), member("d", "gone")};
  EXPECT_EQ(ancestor_ids(chain, chain[0]), std::vector<std::string>{});
  EXPECT_EQ(ancestor_ids(chain, chain[2]), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ancestor_ids(chain, chain[3]), std::vector<std::string>{"gone"});
  EXPECT_TRUE(has_ancestor(chain, chain[2], "a"));
  EXPECT_FALSE(has_ancestor(chain, chain[1], "c"));

  const std::vector<TeamMember> loop = {member("x", "y"), member("y", "x")};
  EXPECT_EQ(ancestor_ids(loop, loop[0]), (std::vector<std::string>{"y", "x"}));
}

TEST(TeamRules, MessagesCarryTheTextAsGiven) {
  EXPECT_STREQ(thrown<TeamError>([] { throw TeamError::unknown_member(" m "); }).what(),
               "no member with id  m ");
  EXPECT_STREQ(thrown<TeamError>([] { throw TeamError::unknown_note("Plan"); }).what(),
               "no note named Plan in this team");
  EXPECT_EQ(TeamError::of(Kind::InvalidWorktree).front_end_kind(), "teamInvalid");
  EXPECT_EQ(TeamError::unknown_member("x").front_end_kind(), "teamNotFound");
  EXPECT_EQ(TeamError::of(Kind::PairExists).front_end_kind(), "teamRefused");
}

}  // namespace
}  // namespace vesk::desktop::teams
