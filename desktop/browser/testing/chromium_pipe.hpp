// A headless Chromium driven directly over its DevTools pipe, for the tests and the bench that
// compare what the service does with Chromium's own answers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "testing/child_processes.hpp"

namespace vesk::desktop::browser::testing {

namespace json = core::json;
using namespace std::chrono_literals;

// Chromium with its DevTools protocol on fds 3 (in) and 4 (out), messages ended by NUL.
class Chromium {
 public:
  explicit Chromium(const std::filesystem::path& profile) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      // Moved out of the way first, so that neither end already sits on 3 or 4.
      const int reads = fcntl(in[0], F_DUPFD_CLOEXEC, 10);
      const int writes = fcntl(out[1], F_DUPFD_CLOEXEC, 10);
      dup2(reads, 3);
      dup2(writes, 4);
      const std::string dir = "--user-data-dir=" + profile.string();
      std::vector<const char*> argv = {
          "chromium",     "--headless",     "--remote-debugging-pipe",
          dir.c_str(),    "--no-first-run", "--no-default-browser-check",
          "--disable-gpu"};
      if (geteuid() == 0) argv.push_back("--no-sandbox");  // its sandbox cannot start as root
      argv.push_back("about:blank");
      argv.push_back(nullptr);
      execvp("chromium", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    scope_.emplace(pid_);
  }
  ~Chromium() {
    close(to_);
    close(from_);
  }

  // Every event of a page, as the host forwards them.
  std::function<void(const std::string& method, const json::Value& params)> on_event;

  json::Value call(const std::string& method, json::Value params = json::Object{},
                   const std::string& session = "") {
    const uint64_t id = ++last_id_;
    json::Object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message.set("sessionId", session);
    std::string text = json::to_string(json::Value(std::move(message)));
    text.push_back('\0');
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = write(to_, text.data() + sent, text.size() - sent);
      if (n <= 0) throw std::runtime_error("Chromium stopped reading");
      sent += static_cast<std::size_t>(n);
    }
    json::Value answer;
    pump_until([&] { return !answer.is_null(); }, 30s, id, &answer);
    if (const json::Value* error = answer.get("error")) {
      throw std::runtime_error(method + " failed: " + json::to_string(*error));
    }
    return *answer.get("result");
  }

  // Reads messages until `done` holds; false when the time ran out first.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                  uint64_t id = 0, json::Value* answer = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto end = buffer_.find('\0');
      if (end != std::string::npos) {
        const json::Value message = json::parse(std::string_view(buffer_).substr(0, end));
        buffer_.erase(0, end + 1);
        const json::Value* got = message.get("id");
        if (got != nullptr && got->is_number() && got->as_u64() == id && answer != nullptr) {
          *answer = message;
        } else if (const json::Value* method = message.get("method");
                   method != nullptr && message.get("sessionId") != nullptr && on_event) {
          on_event(method->as_string(), *message.get("params"));
        }
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("Chromium ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::optional<vesk::testing::EndsWithScope> scope_;
  uint64_t last_id_ = 0;
  std::string buffer_;
};

// The page as a data address.
inline std::string data_url(std::string_view html) {
  std::string url = "data:text/html,";
  for (const unsigned char c : html) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      url += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      url += hex;
    }
  }
  return url;
}

}  // namespace vesk::desktop::browser::testing
