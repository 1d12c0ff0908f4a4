#include "desktop/teams/team_notes.hpp"

#include <gtest/gtest.h>

#include "desktop/teams/team_rules.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

using testing::TeamDatabase;
using vesk::testing::failure_text;

TEST(TeamNotes, NamesCompareWithoutAsciiCaseAndKeepTheirFirstSpelling) {
  TeamDatabase db;
  db.add({.id = "m1"});
  db.add({.id = "m2", .worktree = "/v"});
  AppDatabase& d = db.database();
  upsert_team_note(d, "/w", "Plan", "one");
  upsert_team_note(d, "/w", "plan", "two");
  upsert_team_note(d, "/v", "plan", "other team");
  upsert_team_note(d, "/w", "\xc3\x89t\xc3\xa9", "accented");  // only ASCII letters fold
  upsert_team_note(d, "/w", "\xc3\xa9t\xc3\xa9", "another");
  EXPECT_EQ(read_team_note(d, "/w", "PLAN"), std::optional<std::string>("two"));
  EXPECT_EQ(read_team_note(d, "/x", "plan"), std::nullopt);
  EXPECT_EQ(list_note_names(d, "/w"),
            (std::vector<std::string>{"Plan", "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}));

  link_note_member(d, "/w", "PLAN", "m1");
  link_note_member(d, "/w", "plan", "m1");  // the same link: left as it is
  EXPECT_EQ(load_note_links(d), (std::vector<TeamNoteLink>{{"/w", "PLAN", "m1"}}));
  EXPECT_EQ(list_member_notes(d, "m1"), std::vector<std::string>{"PLAN"});
  EXPECT_EQ(list_note_members(d, "/w", "Plan"), std::vector<std::string>{"m1"});
  // A member of another worktree, or a note that is not there, is refused by the tables.
  EXPECT_TRUE(failure_text<TeamError>([&] { link_note_member(d, "/w", "plan", "m2"); })
                  .starts_with("app database error: "));
  EXPECT_TRUE(failure_text<TeamError>([&] { link_note_member(d, "/w", "nope", "m1"); })
                  .starts_with("app database error: "));

  EXPECT_FALSE(unlink_note_member(d, "/w", "plan", "m2"));
  EXPECT_TRUE(delete_team_note(d, "/w", "pLaN"));
  EXPECT_FALSE(delete_team_note(d, "/w", "plan"));
  EXPECT_TRUE(load_note_links(d).empty());
  EXPECT_EQ(read_team_note(d, "/v", "plan"), std::optional<std::string>("other team"));

  upsert_team_note(d, "/v", "kept", "");
  link_note_member(d, "/v", "kept", "m2");
  db.exec("DELETE FROM team_members WHERE id = 'm2'");
  EXPECT_TRUE(load_note_links(d).empty());
}

TEST(TeamNotes, RolesListInCaseFoldedOrder) {
  TeamDatabase db;
  AppDatabase& d = db.database();
  upsert_team_role(d, "beta", "b");
  upsert_team_role(d, "Alpha", "a");
  upsert_team_role(d, "alpha2", "a2");
  upsert_team_role(d, "ALPHA", "replaced");
  using Role = std::pair<std::string, std::string>;
  EXPECT_EQ(list_team_roles(d),
            (std::vector<Role>{{"Alpha", "replaced"}, {"alpha2", "a2"}, {"beta", "b"}}));
  EXPECT_EQ(read_role_prompt(d, "BETA"), std::optional<std::string>("b"));
  EXPECT_TRUE(delete_team_role(d, "alpha"));
  EXPECT_FALSE(delete_team_role(d, "alpha"));
}

TEST(TeamNotes, ConditionalSaveWritesOnlyOverTheExpectedText) {
  TeamDatabase db;
  TeamService& s = db.service();
  struct Step {
    std::string name;
    std::optional<std::string> expected;
    std::string text;
    bool saved;
    std::string stored;
  };
  const std::vector<Step> steps = {
      {" Plan ", std::nullopt, "v1", true, "v1"},        // a new note
      {"plan", std::nullopt, "v2", false, "v1"},         // create, but it exists
      {"PLAN", std::string("v0"), "v2", false, "v1"},    // a stale expected text
      {"plan", std::string("v1"), "v2", true, "v2"},     // over what is stored
      {"new", std::string("v1"), "x", false, ""},        // expected, but no note
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name + " " + step.text);
    EXPECT_EQ(save_note_if_unchanged(s, "/w", step.name, step.expected, step.text), step.saved);
    EXPECT_EQ(read_team_note(db.database(), "/w", trim_team_text(step.name)).value_or(""),
              step.stored);
  }
  EXPECT_EQ(list_note_names(db.database(), "/w"), std::vector<std::string>{"Plan"});
  EXPECT_EQ(failure_text<TeamError>(
                [&] { save_note_if_unchanged(s, "/w", "n", std::nullopt, std::string(20001, 'x')); }),
            "a note name needs 1 to 60 characters and its text up to 20000");
  EXPECT_EQ(failure_text<TeamError>([&] { save_note_if_unchanged(s, "/w", "  ", std::nullopt, ""); }),
            "a note name needs 1 to 60 characters and its text up to 20000");
}

}  // namespace
}  // namespace vesk::desktop::teams
