// The fake bot relay (testing/fake_relay.py) as a test drives it: started on 127.0.0.1 with an
// administrator key, switched through its control calls, ended with the scope.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::testing {

class FakeRelay {
 public:
  explicit FakeRelay(std::string admin_key = std::string(64, 'a'));
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  // "http://127.0.0.1:PORT".
  std::string origin() const;
  const std::string& admin_key() const { return admin_key_; }

  // The next `times` requests (a negative count: every one) whose path starts with `path`, and
  // whose method is `method` when given, are answered with `status` and `body`.
  void fault(std::string_view path, int status, std::string_view body = "{}", int times = -1,
             std::string_view method = {});
  // The same requests are dropped without an answer.
  void drop(std::string_view path, int times = -1);
  // The next `times` requests whose path starts with `path` wait until the file `release` exists,
  // and are then served as usual.
  void hold(std::string_view path, const std::string& release, int times = 1);
  void clear_faults();
  // Merges the fields into the hook's state (`create` makes it when missing); the hook's state.
  core::json::Value set_hook(std::string_view id, const core::json::Object& fields);
  // The next registration answers with these keys over its own.
  void next_created(const core::json::Object& fields);
  core::json::Value hooks() const;
  // Every relay call: {"method","path","authorization","body"}.
  core::json::Value log() const;
  size_t calls() const;

 private:
  core::json::Value control(std::string_view what, const core::json::Object* body) const;

  std::string admin_key_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vesk::testing
