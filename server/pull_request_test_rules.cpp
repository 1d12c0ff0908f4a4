#include "server/pull_request_test_rules.hpp"

#include <utility>

#include "core/json/json.hpp"

namespace vesk::server::pr_test {

namespace json = core::json;

const std::string kHead(40, 'a');
const std::string kJobUrl = "https://github.com/o/r/actions/runs/1/job/22";
const std::string kListFields =
    "number,title,url,state,isDraft,reviewDecision,headRefName,baseRefName,mergeStateStatus,"
    "autoMergeRequest,statusCheckRollup,headRefOid,isCrossRepository";

std::string listed(uint32_t number, const std::string& branch, const std::string& head,
                   const std::string& state, bool cross_repository) {
  return R"({"number":)" + std::to_string(number) +
         R"(,"title":"Work","url":"https://github.com/o/r/pull/)" + std::to_string(number) +
         R"(","state":")" + state + R"(","isDraft":false,"reviewDecision":"","headRefName":")" +
         branch + R"(","baseRefName":"main","mergeStateStatus":"CLEAN","autoMergeRequest":null,)" +
         R"("statusCheckRollup":[{"__typename":"CheckRun","name":"build","workflowName":"CI",)" +
         R"("status":"COMPLETED","conclusion":"FAILURE","detailsUrl":")" + kJobUrl + R"("}],)" +
         R"("headRefOid":")" + head + R"(","isCrossRepository":)" +
         (cross_repository ? "true" : "false") + "}";
}

std::string list_rule(const std::string& items) {
  return R"({"args":["pr","list"],"stdout":)" + json::to_string(json::Value("[" + items + "]")) +
         "}";
}

std::string rule(const std::vector<std::string>& args, const std::string& stdout_text,
                 int exit_code, const std::string& stderr_text) {
  json::Array list;
  for (const std::string& a : args) list.push_back(json::Value(a));
  return R"({"args":)" + json::to_string(json::Value(std::move(list))) + R"(,"stdout":)" +
         json::to_string(json::Value(stdout_text)) + R"(,"stderr":)" +
         json::to_string(json::Value(stderr_text)) + R"(,"exit":)" + std::to_string(exit_code) +
         "}";
}

std::string rules(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

const std::string kView = R"({"comments":[],"reviews":[]})";
std::string threads_with(const std::string& id) {
  return R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[{"id":")" + id +
         R"(","isResolved":false,"isOutdated":false,"path":"a.txt","line":1,"comments":{"nodes":[]}}]}}}}})";
}
const std::vector<std::string> kDiscussion = {
    rule({"pr", "view", "7"}, kView),
    rule({"api", "graphql", "--method=POST"}, R"({"data":{}})"),
    rule({"api", "graphql"}, threads_with("T1")),
};

std::vector<std::string> call_words(const testing::FakeGh& gh, size_t from) {
  std::vector<std::string> words;
  const auto calls = gh.calls();
  for (size_t i = from; i < calls.size(); ++i) {
    const auto& args = calls[i].args;
    words.push_back(args.size() < 2 ? (args.empty() ? "" : args[0]) : args[0] + " " + args[1]);
  }
  return words;
}

const json::Value* value_in(const rpc::ResponseResult& reply) {
  return std::get_if<json::Value>(&static_cast<const rpc::ResponseResult::variant&>(reply));
}

std::string text_of(const rpc::ResponseResult& reply) {
  return json::to_string(reply);
}

rpc::ResponseResult refused(rpc::RpcFailureKind kind, std::string message) {
  return rpc::RpcFailure{kind, std::move(message)};
}

FeatureRepo::FeatureRepo() {
  repo.git({"switch", "-q", "-c", "feature"});
  repo.write("feature.txt", "feature\n");
  repo.commit_all("Add the feature");
}

}  // namespace vesk::server::pr_test
