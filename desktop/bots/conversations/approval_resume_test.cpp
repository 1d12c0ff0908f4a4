// Approving a bot's requests over a real bot folder: what each kind changes and tells the bot.
#include "desktop/bots/conversations/approval_resume.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/record.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;
using worktrees::ProjectEntry;
using worktrees::WorktreePathEntry;

// Projects as the workspace registers them: "one" with one main worktree, "two" with two.
class Projects : public worktrees::RegisteredRepos {
 public:
  std::vector<ProjectEntry> list_projects() override { return {{"one", "Site"}, {"two", "Api"}}; }
  std::vector<WorktreePathEntry> local_worktree_paths(const std::string&) override { return {}; }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    return std::string("not used");
  }
  worktrees::ListOrFailure<WorktreePathEntry> project_worktree_paths(
      const std::string& id) override {
    using List = std::vector<WorktreePathEntry>;
    if (id == "one") return List{{"/repo/site", true}, {"/repo/site-fix", false}};
    return List{{"/repo/api", true}, {"/repo/api-copy", true}};
  }
};

Kind failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const BotError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no BotError";
  return Kind::InvalidName;
}

class ApprovalResume : public ::testing::Test {
 protected:
  ApprovalResume() {
    vesk::testing::write_file(home_ / "bots" / "ana" / "bot.json", bot_json_text(BotSettings{}));
    services_.bots_root = home_ / "bots";
    services_.repos = &projects_;
    services_.grant_project = [this](const std::string& bot, const ProjectEntry& project,
                                     const std::string& worktree) {
      granted_ += bot + " " + project.id + " " + worktree;
    };
  }
  std::string resume(AccessRequest request) {
    return resume_after_approval(services_, "ana", request);
  }
  static AccessRequest request(RequestKind kind, std::optional<std::string> repo = std::nullopt,
                               std::vector<std::string> items = {}) {
    return AccessRequest{.kind = kind, .items = std::move(items), .repo_id = std::move(repo)};
  }

  vesk::testing::TempDir home_;
  Projects projects_;
  ApprovalServices services_;
  std::string granted_;
};

TEST_F(ApprovalResume, CommandsAreAllowedAndNamedToTheBot) {
  EXPECT_EQ(resume(request(RequestKind::Commands, std::nullopt, {"npm *", "make test *"})),
            "A pessoa liberou estes comandos para você: npm *, make test *. Retome a tarefa de "
            "onde parou.");
  EXPECT_EQ(read_bot_json_in(open_bot_folder(services_.bots_root, "ana")).commands,
            (std::vector<std::string>{"npm *", "make test *"}));
  EXPECT_EQ(failure_of([&] { resume(request(RequestKind::Commands, std::nullopt, {"bash *"})); }),
            Kind::CommandPatternRefused);
}

TEST_F(ApprovalResume, ProjectsAreGrantedOnlyWithOneMainWorktree) {
  EXPECT_EQ(resume(request(RequestKind::Project, "one")),
            "A pessoa aprovou seu acesso a Site para ler o contexto e coordenar workers. Retome a "
            "tarefa de onde parou.");
  EXPECT_EQ(granted_, "ana one /repo/site");
  struct Case {
    const char* name;
    AccessRequest request;
    Kind failure;
  } cases[] = {
      {"two mains", request(RequestKind::Project, "two"), Kind::ProjectTeam},
      {"no project", request(RequestKind::Project), Kind::ProjectGone},
      {"gone project", request(RequestKind::Workers, "gone"), Kind::ProjectGone},
      {"never granted", request(RequestKind::Workers, "one"), Kind::StaleAccessRequest},
      {"review", request(RequestKind::GithubReview), Kind::AccessRequestNotFound},
      {"no change", request(RequestKind::Configuration), Kind::AccessRequestNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure_of([&] { resume(c.request); }), c.failure) << c.name;
  EXPECT_EQ(granted_, "ana one /repo/site");

  add_bot_grant(services_.bots_root, "ana", {"one", "Site"});
  EXPECT_EQ(resume(request(RequestKind::Workers, "one")),
            "Seu acesso a Site já permite ler o contexto e coordenar workers. Retome a tarefa de "
            "onde parou.");
}

}  // namespace
}  // namespace vesk::desktop::bots
