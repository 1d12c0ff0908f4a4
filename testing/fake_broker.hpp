// A fake GitHub broker service over TLS on 127.0.0.1: each path ("/v1/revoke", ...) answers what
// the test set for it (a queue, then the last answer again), 404 while nothing is set.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/fake_https_server.hpp"

namespace vesk::testing {

// The path of a request target, without its query.
inline std::string path_of(const std::string& target) {
  return target.substr(0, target.find('?'));
}

class FakeBroker {
 public:
  explicit FakeBroker(const TestCertificates& certificates)
      : server_(certificates, [this](const RecordedRequest& r) { return answer(r); }) {}

  // The configured broker address, as accounts and scopes remember it.
  std::string address() const { return server_.origin() + "/"; }

  void answer_with(const std::string& path, std::vector<CannedResponse> answers) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answers);
  }
  void answer_json(const std::string& path, const std::string& body) {
    answer_with(path, {{200, {{"Content-Type", "application/json"}}, body}});
  }

  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.requests()) {
      if (path_of(r.target) == path) out.push_back(r);
    }
    return out;
  }
  size_t request_count() const { return server_.request_count(); }
  // Called with each request before it is answered (on the server's thread).
  void on_request(std::function<void(const RecordedRequest&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  CannedResponse answer(const RecordedRequest& r) {
    std::function<void(const RecordedRequest&)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(r);
    std::lock_guard lock(mutex_);
    auto found = answers_.find(path_of(r.target));
    if (found == answers_.end() || found->second.empty()) return {404, {}, ""};
    CannedResponse next = found->second.front();
    if (found->second.size() > 1) found->second.erase(found->second.begin());
    return next;
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<CannedResponse>> answers_;
  std::function<void(const RecordedRequest&)> hook_;
  FakeHttpsServer server_;
};

}  // namespace vesk::testing
