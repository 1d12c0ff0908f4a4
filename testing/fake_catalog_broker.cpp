// The fake GitHub broker as a program, for tests outside C++ (the browser tests): starts it on
// 127.0.0.1 with a certificate authority of its own, prints one JSON line
// {"brokerUrl":"https://127.0.0.1:N/","caFile":"…","connectionCode":"…"} and answers the broker's
// v1 paths until its standard input ends or it is asked to stop (SIGTERM, SIGINT). The sign-in
// leads to GitHub's authorization page, the printed connection code links the account "octo",
// which can grant the one repository "octo/vesk" (7:42); revocations and disconnections succeed.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "core/json/json.hpp"
#include "testing/fake_broker.hpp"
#include "testing/temp_dir.hpp"

namespace {

using vesk::testing::CannedResponse;

// Ends the wait on standard input, so that the folder is removed on the way out.
void stop(int) {
  ::close(STDIN_FILENO);
}

CannedResponse json_answer(unsigned status, std::string body) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace

int main() {
  ::signal(SIGTERM, stop);
  ::signal(SIGINT, stop);
  vesk::testing::TempDir folder;
  const auto certificates = vesk::testing::make_test_certificates(folder.path());
  vesk::testing::FakeBroker broker(certificates);
  const std::string code(43, 'c');
  const std::string repository =
      R"({"installationId":7,"id":42,"fullName":"octo/vesk","private":false})";
  broker.answer_json(
      "/v1/login",
      R"({"attemptId":")" + std::string(43, 'a') + R"(","proof":")" + std::string(43, 'p') +
          R"(","authorizationUrl":"https://github.com/login/oauth/authorize?client_id=vesk"})");
  broker.answer_json("/v1/repositories", "[" + repository + "]");
  broker.answer_json("/v1/grant", R"({"repository":)" + repository + R"(,"token":")" +
                                      std::string(43, 's') + "\"}");
  broker.answer_json("/v1/revoke", R"({"ok":true})");
  broker.answer_json("/v1/disconnect", R"({"ok":true})");
  // Only the printed code links the account.
  broker.on_request([&](const vesk::testing::RecordedRequest& r) {
    if (vesk::testing::path_of(r.target) != "/v1/connect") return;
    broker.answer_with("/v1/connect",
                       {r.body.find(code) == std::string::npos
                            ? json_answer(401, "{}")
                            : json_answer(200, R"({"identity":{"id":1,"login":"octo"},"token":")" +
                                                   std::string(43, 't') + "\"}")});
  });
  vesk::core::json::Object line{{"brokerUrl", broker.address()},
                                {"caFile", certificates.ca_file.native()},
                                {"connectionCode", code}};
  std::cout << vesk::core::json::to_string(vesk::core::json::Value(std::move(line))) << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
