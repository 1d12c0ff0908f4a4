#include "testing/fake_relay.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "core/http/http_client.hpp"
#include "core/json/json.hpp"

extern char** environ;

namespace vesk::testing {

namespace json = core::json;

FakeRelay::FakeRelay(std::string admin_key) : admin_key_(std::move(admin_key)) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args = {"python3", VESK_FAKE_RELAY, admin_key_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the fake relay");
  }
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.empty()) throw std::runtime_error("the fake relay did not start");
  port_ = std::stoi(line);
}

FakeRelay::~FakeRelay() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string FakeRelay::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

json::Value FakeRelay::control(std::string_view what, const json::Object* body) const {
  core::http::HttpSettings settings;
  settings.loopback_http = true;
  const core::http::HttpClient client(settings);
  core::http::HttpRequest request;
  request.method = body ? "POST" : "GET";
  request.url = origin() + "/_control/" + std::string(what);
  if (body) request.body = json::to_string(json::Value(*body));
  request.body_cap = 1 << 24;
  const core::http::HttpOutcome outcome = client.send(std::move(request));
  const auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (response == nullptr || response->status != 200) {
    throw std::runtime_error("the fake relay refused the control call " + std::string(what));
  }
  return json::parse(response->body);
}

void FakeRelay::fault(std::string_view path, int status, std::string_view body, int times,
                      std::string_view method) {
  json::Object f;
  f.set("path", json::Value(std::string(path)));
  f.set("status", json::Value(static_cast<int64_t>(status)));
  f.set("body", json::Value(std::string(body)));
  if (times >= 0) f.set("times", json::Value(static_cast<int64_t>(times)));
  if (!method.empty()) f.set("method", json::Value(std::string(method)));
  control("fault", &f);
}

void FakeRelay::drop(std::string_view path, int times) {
  json::Object f;
  f.set("path", json::Value(std::string(path)));
  f.set("status", json::Value(static_cast<int64_t>(0)));
  f.set("drop", json::Value(true));
  if (times >= 0) f.set("times", json::Value(static_cast<int64_t>(times)));
  control("fault", &f);
}

void FakeRelay::hold(std::string_view path, const std::string& release, int times) {
  json::Object f;
  f.set("path", json::Value(std::string(path)));
  f.set("hold_until", json::Value(release));
  if (times >= 0) f.set("times", json::Value(static_cast<int64_t>(times)));
  control("fault", &f);
}

void FakeRelay::clear_faults() {
  const json::Object none;
  control("clear", &none);
}

json::Value FakeRelay::set_hook(std::string_view id, const json::Object& fields) {
  return control("hook/" + std::string(id), &fields);
}

void FakeRelay::next_created(const json::Object& fields) {
  control("created", &fields);
}

json::Value FakeRelay::hooks() const {
  return control("hooks", nullptr);
}

json::Value FakeRelay::log() const {
  return control("log", nullptr);
}

size_t FakeRelay::calls() const {
  return log().as_array().size();
}

}  // namespace vesk::testing
