// What the server's pull-request tests share: the fake GitHub CLI's rules and answers they build,
// the repository on a feature branch they start from, and readers of a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rpc/message.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"

namespace vesk::server::pr_test {

extern const std::string kHead;    // the head commit every listed pull request names
extern const std::string kJobUrl;  // the failed check's job
extern const std::string kListFields;
extern const std::string kView;  // `gh pr view` of a pull request without comments

// One element of `gh pr list`'s answer.
std::string listed(uint32_t number, const std::string& branch, const std::string& head,
                   const std::string& state = "OPEN", bool cross_repository = false);
// A rule answering `gh pr list` with `items` (a JSON array's elements).
std::string list_rule(const std::string& items);
// A rule answering a call that starts with `args`.
std::string rule(const std::vector<std::string>& args, const std::string& stdout_text,
                 int exit_code = 0, const std::string& stderr_text = "");
// The scenario of `items`, the rules in order.
std::string rules(const std::vector<std::string>& items);
// The review threads of a pull request: one unresolved thread `id`.
std::string threads_with(const std::string& id);
// The discussion of pull request 7 with review thread T1, and a mutation that succeeds.
extern const std::vector<std::string> kDiscussion;

// The first two arguments of every call from the `from`th on ("pr list", "api graphql").
std::vector<std::string> call_words(const testing::FakeGh& gh, size_t from = 0);

// The reply's value; none for a failure.
const core::json::Value* value_in(const rpc::ResponseResult& reply);
std::string text_of(const rpc::ResponseResult& reply);
rpc::ResponseResult refused(rpc::RpcFailureKind kind, std::string message);

// A repository on branch `feature` with one commit beyond main, never pushed.
struct FeatureRepo {
  testing::GitRepo repo;
  FeatureRepo();
};

}  // namespace vesk::server::pr_test
