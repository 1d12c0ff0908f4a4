// The JSON forms of grants and access requests, and when two requests ask for the same thing.
#include "desktop/bots/registry/access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/bindings.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

constexpr const char* kReview =
    R"({"repository":"o/r","generation":"g1","review":{"number":7,)"
    R"("revision":{"headSha":"h","baseSha":"b"},"draft":{"body":"ok","comments":[]}}})";

TEST(BotAccess, WritesRequestsWithNullProjectAndConfigurationAndLeavesTheRestOut) {
  EXPECT_EQ(json::to_string(AccessRequest{}),
            R"({"kind":"project","items":[],"repoId":null,"state":"pending",)"
            R"("configuration":null})");
  AccessRequest full;
  full.kind = RequestKind::GithubReview;
  full.items = {"a", "b"};
  full.repo_id = "p1";
  full.state = AccessState::Denied;
  full.configuration = configuration_change::UpdateInstructions{"x"};
  full.github_review = json::from_str<PreparedGitHubReview>(kReview);
  full.after_reply = "m1-reply";
  const std::string text = json::to_string(full);
  EXPECT_EQ(text,
            std::string(R"({"kind":"githubReview","items":["a","b"],"repoId":"p1",)") +
                R"("state":"denied","configuration":{"operation":"updateInstructions","instructions":"x"},)" +
                R"("githubReview":)" + kReview + R"(,"afterReply":"m1-reply"})");
  EXPECT_EQ(json::from_str<AccessRequest>(text), full);
  EXPECT_EQ(json::to_string(RequestKind::Commands), R"("commands")");
  EXPECT_EQ(json::to_string(AccessState::Approved), R"("approved")");
}

// Both kinds lower-case their variant names, for writing and for reading; GithubReview keeps its
// own name.
TEST(BotAccess, KindsAndStatesAreRegisteredWithLowerCaseNames) {
  json::TypeCollection types;
  types.ref<RequestKind>();
  types.ref<AccessState>();
  struct Row {
    const char* path;
    std::vector<std::string> names;
    std::vector<std::string> own_names;
  };
  const Row rows[] = {
      {"vesk_ide_lib::bots::bot_access::RequestKind",
       {"project", "commands", "workers", "configuration", "githubReview"},
       {"", "", "", "", "githubReview"}},
      {"vesk_ide_lib::bots::bot_access::AccessState",
       {"pending", "approved", "denied"},
       {"", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const json::Registration* reg = types.find(row.path);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->rules.rename_for_writing, json::Rename::Lower);
    EXPECT_EQ(reg->rules.rename_for_reading, json::Rename::Lower);
    std::vector<std::string> names;
    std::vector<std::string> own_names;
    for (const auto& v : reg->variants) {
      names.push_back(v.json_name);
      own_names.push_back(v.own_name);
    }
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(own_names, row.own_names);
  }
  EXPECT_EQ(json::to_string(RequestKind::GithubReview), R"("githubReview")");
  EXPECT_EQ(json::from_str<RequestKind>(R"("githubReview")"), RequestKind::GithubReview);
  EXPECT_EQ(json::from_str<AccessState>(R"("denied")"), AccessState::Denied);
}

TEST(BotAccess, ReadsRequestsLeniently) {
  struct Case {
    const char* text;
    bool readable;
  };
  const Case cases[] = {
      {"{}", true},
      {R"({"kind":"workers","extra":[1,{"x":2}],"repoId":null,"afterReply":null})", true},
      {R"(["commands",["make *"]])", true},
      {R"({"kind":"Project"})", false},
      {R"({"kind":"githubreview"})", false},
      {R"({"state":"answered"})", false},
      {R"({"items":["a"],"items":["b"]})", false},
      {R"({"items":"a"})", false},
      {R"({"githubReview":{"repository":"o/r","generation":"g"}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.readable) {
      EXPECT_NO_THROW(json::from_str<AccessRequest>(c.text));
    } else {
      EXPECT_THROW(json::from_str<AccessRequest>(c.text), json::Error);
    }
  }
  const AccessRequest empty = json::from_str<AccessRequest>("{}");
  EXPECT_EQ(empty, AccessRequest{});
  const AccessRequest short_array = json::from_str<AccessRequest>(R"(["commands",["make *"]])");
  EXPECT_EQ(short_array.kind, RequestKind::Commands);
  EXPECT_EQ(short_array.items, std::vector<std::string>{"make *"});
  EXPECT_EQ(short_array.state, AccessState::Pending);
}

TEST(BotAccess, GrantsNeedBothKeysAndSkipOthers) {
  EXPECT_EQ(json::from_str<Grant>(R"({"name":"One","x":1,"id":"p1"})"), (Grant{"p1", "One"}));
  EXPECT_EQ(json::to_string(Grant{"p1", "One"}), R"({"id":"p1","name":"One"})");
  for (const char* refused :
       {R"({"id":"p1"})", R"({"id":"p1","name":"a","name":"b"})", R"({"id":1,"name":"a"})"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(json::from_str<Grant>(refused), json::Error);
  }
}

TEST(BotAccess, SameRequestComparesWhatIsAskedNotWhereItStands) {
  const auto commands = [](std::vector<std::string> items) {
    AccessRequest request;
    request.kind = RequestKind::Commands;
    request.items = std::move(items);
    return request;
  };
  AccessRequest answered = commands({"b *", "a *"});
  answered.state = AccessState::Approved;
  answered.after_reply = "r1";
  AccessRequest project = commands({"a *", "b *"});
  project.kind = RequestKind::Project;
  AccessRequest with_repo = commands({"a *", "b *"});
  with_repo.repo_id = "p1";
  AccessRequest configured = commands({"a *", "b *"});
  configured.configuration = configuration_change::UpdateInstructions{"x"};
  AccessRequest other_configured = configured;
  other_configured.configuration = configuration_change::UpdateInstructions{"y"};

  EXPECT_TRUE(same_access_request(commands({"a *", "b *"}), answered));
  EXPECT_TRUE(same_access_request(configured, configured));
  EXPECT_FALSE(same_access_request(commands({"a *", "b *"}), commands({"a *", "b *", "b *"})));
  EXPECT_FALSE(same_access_request(commands({"a *", "a *"}), commands({"a *", "b *"})));
  EXPECT_FALSE(same_access_request(commands({"a *", "b *"}), project));
  EXPECT_FALSE(same_access_request(commands({"a *", "b *"}), with_repo));
  EXPECT_FALSE(same_access_request(commands({"a *", "b *"}), configured));
  EXPECT_FALSE(same_access_request(configured, other_configured));
}

}  // namespace
}  // namespace vesk::desktop::bots
