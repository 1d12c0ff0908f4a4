// The real hub behind a loopback listener, against a raw-socket client: every answer status, the
// request limits, and the request slots.
#include "core/agents/hub_request.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/agents/testing/loopback_server.hpp"
#include "testing/other_user_connections.hpp"

namespace vesk::core::agents {
namespace {

using testing::exchange;

constexpr const char* kToken = "3f0c2d0e-8a1b-4c5d-9e6f-0a1b2c3d4e5f";

std::string request(std::string_view method, std::string_view path,
                    std::vector<std::string> headers, std::string_view body) {
  std::string out = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
  for (const auto& header : headers) out += header + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

std::string with_token(std::string_view path, std::string_view body,
                       std::string_view token = kToken) {
  return request("POST", path,
                 {"Host: 127.0.0.1", "X-Vesk-Token: " + std::string(token),
                  "Content-Length: " + std::to_string(body.size())},
                 body);
}

std::string status_of(const std::string& answer) {
  const auto end = answer.find("\r\n");
  return end == std::string::npos ? answer : answer.substr(9, end - 9);
}

constexpr std::string_view kHook = R"({"sessionId":"s1","harness":"claude","payload":{"a":1}})";

class HubRequests : public ::testing::Test {
 protected:
  HubRequests() {
    hub_->register_session("s1", [this](HarnessId harness, const json::Value& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(harness, payload);
      return true;
    });
    hub_->register_session("refuses", [](HarnessId, const json::Value&) { return false; });
  }

  std::vector<std::pair<HarnessId, json::Value>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::shared_ptr<HubState> hub_ = std::make_shared<HubState>(kToken);
  std::unique_ptr<testing::LoopbackServer> server_ = testing::serve_hub(hub_);
  std::mutex mutex_;
  std::vector<std::pair<HarnessId, json::Value>> events_;
};

TEST_F(HubRequests, AnswersEachRequestWithItsStatus) {
  const std::string length = "Content-Length: " + std::to_string(kHook.size());
  const std::string token = std::string("X-Vesk-Token: ") + kToken;
  const std::string chunked = request("POST", "/agent-hook", {token, "Transfer-Encoding: chunked"},
                                      "38\r\n" + std::string(kHook) + "\r\n0\r\n\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"hook delivered", {with_token("/agent-hook", kHook)}, "204 No Content"},
      {"GET before the token",
       {request("GET", "/agent-hook", {"X-Vesk-Token: wrong"}, "")},
       "404 Not Found"},
      {"lower-case method",
       {request("post", "/agent-hook", {token, length}, kHook)},
       "404 Not Found"},
      {"query part", {with_token("/agent-hook?x=1", kHook)}, "404 Not Found"},
      {"other path", {with_token("/agent-hooks", kHook)}, "404 Not Found"},
      {"upper-case header name",
       {request("POST", "/agent-hook", {std::string("X-VESK-TOKEN: ") + kToken, length}, kHook)},
       "204 No Content"},
      {"header without blank",
       {request("POST", "/agent-hook", {std::string("x-vesk-token:") + kToken + "  ", length},
                kHook)},
       "204 No Content"},
      {"length with plus",
       {request("POST", "/agent-hook", {token, "content-length: +" + std::to_string(kHook.size())},
                kHook)},
       "204 No Content"},
      {"negative length",
       {request("POST", "/agent-hook", {token, "Content-Length: -1"}, "")},
       "400 Bad Request"},
      {"length with a blank",
       {request("POST", "/agent-hook", {token, "Content-Length: 1 2"}, "")},
       "400 Bad Request"},
      {"empty length",
       {request("POST", "/agent-hook", {token, "Content-Length:"}, "")},
       "400 Bad Request"},
      {"length past 64 bits",
       {request("POST", "/agent-hook", {token, "Content-Length: 18446744073709551616"}, "")},
       "400 Bad Request"},
      {"the last length counts",
       {request("POST", "/agent-hook", {token, "Content-Length: 3", length}, kHook)},
       "204 No Content"},
      {"no token", {request("POST", "/agent-hook", {length}, kHook)}, "401 Unauthorized"},
      {"empty token", {with_token("/agent-hook", kHook, "")}, "401 Unauthorized"},
      {"prefix of the token",
       {with_token("/agent-hook", kHook, std::string(kToken).substr(0, 35))},
       "401 Unauthorized"},
      {"token and one more",
       {with_token("/agent-hook", kHook, std::string(kToken) + "0")},
       "401 Unauthorized"},
      {"unknown harness before the session",
       {with_token("/agent-hook", R"({"sessionId":"nobody","harness":"vim","payload":1})")},
       "400 Bad Request"},
      {"harness in any case",
       {with_token("/agent-hook", R"({"sessionId":"s1","harness":"CoDeX","payload":null})")},
       "204 No Content"},
      {"unregistered session",
       {with_token("/agent-hook", R"({"sessionId":"nobody","harness":"omp","payload":{}})")},
       "404 Not Found"},
      {"sink refuses",
       {with_token("/agent-hook", R"({"sessionId":"refuses","harness":"omp","payload":{}})")},
       "404 Not Found"},
      {"envelope as an array",
       {with_token("/agent-hook", R"(["s1","claude",{"a":1}])")},
       "204 No Content"},
      {"envelope without payload",
       {with_token("/agent-hook", R"({"sessionId":"s1","harness":"claude"})")},
       "400 Bad Request"},
      {"member twice",
       {with_token("/agent-hook",
                   R"({"sessionId":"s1","sessionId":"s1","harness":"claude","payload":1})")},
       "400 Bad Request"},
      {"text after the body value",
       {with_token("/agent-hook", std::string(kHook) + " x")},
       "400 Bad Request"},
      {"chunked body", {chunked}, "400 Bad Request"},
      {"chunked tool call",
       {request("POST", "/agent-tool", {token, "Transfer-Encoding: chunked"}, "0\r\n\r\n")},
       "400 Bad Request"},
      {"chunked gate question",
       {request("POST", "/agent-gate", {token, "Transfer-Encoding: chunked"}, "0\r\n\r\n")},
       "400 Bad Request"},
      {"header split over writes",
       {"POST /agent-hook HT", "TP/1.1\r\nX-Vesk-", std::string("Token: ") + kToken + "\r\n",
        length + "\r", "\n\r\n" + std::string(kHook)},
       "204 No Content"},
      {"request line of one word", {"POST\r\n\r\n"}, "400 Bad Request"},
      {"request line split at Unicode white space",
       {"POST\u3000/agent-hook\u00a0HTTP/1.1\r\n" + token + "\r\n" + length + "\r\n\r\n" +
        std::string(kHook)},
       "204 No Content"},
      {"header trimmed of Unicode white space",
       {request("POST", "/agent-hook",
                {std::string("X-Vesk-Token:\u00a0") + kToken + "\u2003", length}, kHook)},
       "204 No Content"},
      {"header not UTF-8",
       {request("POST", "/agent-hook", {token, "X-Note: \xff", length}, kHook)},
       "400 Bad Request"},
      {"header block over 16 KiB",
       {"POST /agent-hook HTTP/1.1\r\nX-Pad: " + std::string(16'385 - 34, 'a')},
       "400 Bad Request"},
      {"header block of 40,000 bytes sent at once",
       {request("POST", "/agent-hook", {token, length, "X-Pad: " + std::string(40'000, 'a')},
                kHook)},
       "400 Bad Request"},
      {"header block just under the limit",
       {request("POST", "/agent-hook", {token, length, "X-Pad: " + std::string(16'000, 'a')},
                kHook)},
       "204 No Content"},
      {"body over 1 MiB",
       {request("POST", "/agent-hook", {token, "Content-Length: 1048577"}, "")},
       "400 Bad Request"},
      {"body cut short",
       {request("POST", "/agent-hook", {token, "Content-Length: 100"}, "{")},
       "400 Bad Request"},
      {"tool call of an unregistered session",
       {with_token("/agent-tool", R"({"sessionId":"nobody","tool":"t"})")},
       "404 Not Found"},
      {"tool call before the handler",
       {with_token("/agent-tool", R"({"sessionId":"s1","tool":"t"})")},
       "503 Service Unavailable"},
      {"gate for codex",
       {with_token("/agent-gate", R"({"sessionId":"s1","harness":"codex","payload":{}})")},
       "400 Bad Request"},
      {"gate for an unregistered session",
       {with_token("/agent-gate", R"({"sessionId":"nobody","harness":"claude","payload":{}})")},
       "404 Not Found"},
      {"gate before the handler",
       {with_token("/agent-gate", R"({"sessionId":"s1","harness":"CLAUDE","payload":{}})")},
       "503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    const std::string answer = exchange(server_->port(), c.parts);
    EXPECT_EQ(status_of(answer), c.status) << c.name;
  }
}

TEST_F(HubRequests, AnswersByteForByteAndDeliversThePayloadAsSent) {
  EXPECT_EQ(exchange(server_->port(), {with_token("/agent-hook", kHook)}),
            "HTTP/1.1 204 No Content\r\nContent-Type: application/json\r\nContent-Length: "
            "0\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].first, HarnessId::Claude);
  EXPECT_EQ(json::to_string(events()[0].second), R"({"a":1})");

  hub_->set_tool_handler([](const std::string& session, const std::string& agent,
                            const std::string& tool, const json::Value& arguments) {
    return json::Value(json::Object{
        {"session", session}, {"agent", agent}, {"tool", tool}, {"arguments", arguments}});
  });
  const std::string body = R"({"session":"s1","agent":"","tool":"vesk_list","arguments":null})";
  EXPECT_EQ(exchange(server_->port(),
                     {with_token("/agent-tool", R"({"tool":"vesk_list","sessionId":"s1"})")}),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(status_of(exchange(
                server_->port(),
                {with_token("/agent-tool", R"({"sessionId":"s1","agent":"lead","tool":"t",)"
                                           R"("arguments":{"x":[1]},"extra":true})")})),
            "200 OK");

  hub_->set_gate_handler([](const std::string&, const json::Value& payload) {
    return GateDecision{payload.get("ok") != nullptr, "because"};
  });
  const std::string gate = exchange(
      server_->port(),
      {with_token("/agent-gate", R"({"sessionId":"s1","harness":"Claude","payload":{"ok":1}})")});
  EXPECT_TRUE(gate.ends_with("\r\n\r\n{\"allow\":true,\"reason\":\"because\"}")) << gate;
}

TEST_F(HubRequests, TakesABodyOfExactlyOneMebibyteAndIgnoresWhatFollows) {
  std::string body(kHook);
  body.resize(1'048'576, ' ');
  EXPECT_EQ(status_of(exchange(server_->port(), {with_token("/agent-hook", body)})),
            "204 No Content");
  // A second request pipelined behind the first gets no answer of its own.
  const std::string answer = exchange(
      server_->port(), {with_token("/agent-hook", kHook) + with_token("/agent-hook", kHook)});
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
  EXPECT_EQ(events().size(), 2u);
}

// Holds every call of its kind until released, counting arrivals.
class Latch {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void wait_for_arrivals(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false;
};

TEST_F(HubRequests, ToolCallsKeepSlotsFreeAndThe65thConnectionIsClosedUnanswered) {
  Latch tools, gates;
  hub_->set_tool_handler(
      [&](const std::string&, const std::string&, const std::string&, const json::Value&) {
        tools.arrive_and_wait();
        return json::Value(json::Object{});
      });
  hub_->set_gate_handler([&](const std::string&, const json::Value&) {
    gates.arrive_and_wait();
    return GateDecision{true, ""};
  });
  std::vector<std::future<std::string>> held;
  for (int i = 0; i < 48; ++i) {
    held.push_back(std::async(std::launch::async, [this] {
      return exchange(server_->port(),
                      {with_token("/agent-tool", R"({"sessionId":"s1","tool":"wait"})")});
    }));
  }
  tools.wait_for_arrivals(48);
  EXPECT_TRUE(hub_->tool_call_in_progress("s1"));
  EXPECT_EQ(status_of(exchange(server_->port(),
                               {with_token("/agent-tool", R"({"sessionId":"s1","tool":"t"})")})),
            "503 Service Unavailable");
  EXPECT_EQ(status_of(exchange(server_->port(), {with_token("/agent-hook", kHook)})),
            "204 No Content");

  const std::string question = R"({"sessionId":"s1","harness":"claude","payload":{}})";
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::async(std::launch::async, [this, question] {
      return exchange(server_->port(), {with_token("/agent-gate", question)});
    }));
  }
  gates.wait_for_arrivals(16);
  const int extra = testing::connect_loopback(server_->port());
  EXPECT_EQ(testing::read_to_end(extra), "");
  ::close(extra);

  tools.release();
  gates.release();
  for (auto& answer : held) EXPECT_EQ(status_of(answer.get()), "200 OK");
  EXPECT_FALSE(hub_->tool_call_in_progress("s1"));
  // Every slot comes back once its thread has finished.
  while (hub_->request_slots.in_use() != 0) std::this_thread::yield();
  EXPECT_EQ(status_of(exchange(server_->port(), {with_token("/agent-hook", kHook)})),
            "204 No Content");
}

// Another local user holding 80 idle connections takes none of this user's slots: a permission
// request still reaches its session at once, and so do a tool call and an approval question.
TEST_F(HubRequests, IdleConnectionsOfAnotherUserLeaveThisUsersSlotsFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  hub_->set_tool_handler([](const std::string&, const std::string&, const std::string&,
                            const json::Value&) { return json::Value(json::Object{}); });
  hub_->set_gate_handler([](const std::string&, const json::Value&) {
    return GateDecision{true, ""};
  });
  const vesk::testing::OtherUserConnections neighbour(server_->port(), 80);
  const std::string permission =
      R"({"sessionId":"s1","harness":"claude","payload":{"hook_event_name":"PermissionRequest"}})";
  EXPECT_EQ(status_of(exchange(server_->port(), {with_token("/agent-hook", permission)})),
            "204 No Content");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(json::to_string(events()[0].second), R"({"hook_event_name":"PermissionRequest"})");
  EXPECT_EQ(status_of(exchange(server_->port(),
                               {with_token("/agent-tool", R"({"sessionId":"s1","tool":"t"})")})),
            "200 OK");
  EXPECT_EQ(
      status_of(exchange(
          server_->port(),
          {with_token("/agent-gate", R"({"sessionId":"s1","harness":"claude","payload":{}})")})),
      "200 OK");
  // Of nobody's connections the hub holds its share and closed the rest unanswered (this user's
  // requests give their slots back as their threads end).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (hub_->request_slots.in_use() > kHubOtherUserSlots &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(hub_->request_slots.in_use(), kHubOtherUserSlots);
}

// With every slot taken, a hook event that arrived whole is still taken and answered; a
// connection that has sent nothing or part of a request yet, or a tool call, is closed unanswered.
TEST_F(HubRequests, AHookEventThatArrivedWholeIsTakenWhenEverySlotIsHeld) {
  std::vector<net::ConnectionSlots::Slot> held;
  for (uint32_t i = 0; i < kHubRequestSlots; ++i) held.push_back(hub_->request_slots.take(true));
  ASSERT_FALSE(hub_->request_slots.take(true));
  auto admitted = [&](const std::string& sent) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    EXPECT_EQ(::send(ends[0], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    admit_hub_connection(hub_, ends[1]);
    ::shutdown(ends[0], SHUT_WR);
    const std::string answer = testing::read_to_end(ends[0]);
    ::close(ends[0]);
    return answer;
  };
  EXPECT_EQ(status_of(admitted(with_token("/agent-hook", kHook))), "204 No Content");
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(admitted(""), "");
  EXPECT_EQ(admitted(with_token("/agent-hook", kHook).substr(0, 40)), "");
  EXPECT_EQ(admitted(with_token("/agent-tool", R"({"sessionId":"s1","tool":"t"})")), "");
}

// Where a sink may wait (the host's waits for room in a full queue), a hook event that arrived
// whole has a request thread of its own: the listener takes the next connection meanwhile, and
// another session's hook is answered while the first still waits. Its thread takes a slot like
// any request: with every slot held, it is closed unanswered.
TEST_F(HubRequests, WhereASinkMayWaitEachHookEventHasItsOwnThread) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  hub_->register_session("waits", [&](HarnessId, const json::Value&) {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return true;
  });
  auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  // Admits a connection that sent `sent` whole; its client end, or -1 when admitting it did not
  // return within 10 s (it then returns once the waiting sink is released).
  std::vector<std::future<void>> stuck;
  auto admit = [&](const std::string& sent) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    EXPECT_EQ(::send(ends[0], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    ::shutdown(ends[0], SHUT_WR);
    auto admitted = std::async(std::launch::async, [this, fd = ends[1]] {
      admit_hub_connection(hub_, fd, WholeHookEvents::OnTheirOwnThread);
    });
    if (admitted.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      stuck.push_back(std::move(admitted));
      return -1;
    }
    return ends[0];
  };
  auto answer_of = [](int fd) {
    const std::string answer = testing::read_to_end(fd);
    ::close(fd);
    return status_of(answer);
  };
  const int waiting = admit(
      with_token("/agent-hook", R"({"sessionId":"waits","harness":"claude","payload":{"a":1}})"));
  const int other = waiting < 0 ? -1 : admit(with_token("/agent-hook", kHook));
  if (waiting < 0 || other < 0) release();
  ASSERT_GE(waiting, 0) << "the listener waited in the sink";
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  ASSERT_GE(other, 0);
  EXPECT_EQ(answer_of(other), "204 No Content");
  EXPECT_EQ(events().size(), 1u);
  release();
  EXPECT_EQ(answer_of(waiting), "204 No Content");

  // The served requests' threads give their slots back after closing their connections.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (hub_->request_slots.in_use() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  std::vector<net::ConnectionSlots::Slot> held;
  for (uint32_t i = 0; i < kHubRequestSlots; ++i) held.push_back(hub_->request_slots.take(true));
  ASSERT_FALSE(hub_->request_slots.take(true));
  const int refused = admit(with_token("/agent-hook", kHook));
  ASSERT_GE(refused, 0);
  EXPECT_EQ(testing::read_to_end(refused), "");
  ::close(refused);
  EXPECT_EQ(events().size(), 1u);
}

// A client that sends its head a byte at a time, each within the read limit, is answered 400
// once the head's time is up, while it is still sending; a head that came whole in the same
// trickle is served.
TEST_F(HubRequests, AHeadThatTricklesInIsCutOffButOneThatArrivesWholeIsServed) {
  const int fd = testing::connect_loopback(server_->port());
  const std::string endless = "POST /agent-hook HTTP/1.1\r\nX-Long: " + std::string(200, 'x');
  std::atomic<bool> answered = false;
  std::atomic<size_t> sent = 0;
  std::thread trickle([&] {
    for (char c : endless) {
      if (answered || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  EXPECT_EQ(status_of(testing::read_to_end(fd)), "400 Bad Request");
  answered = true;
  EXPECT_LT(sent.load(), endless.size()) << "answered only once the client stopped";
  trickle.join();
  ::close(fd);

  // Sent in pieces, but complete before the head's time is up.
  const std::string whole = with_token("/agent-hook", kHook);
  std::vector<std::string> pieces;
  for (size_t at = 0; at < whole.size(); at += 16) pieces.push_back(whole.substr(at, 16));
  EXPECT_EQ(status_of(exchange(server_->port(), pieces)), "204 No Content");
}

}  // namespace
}  // namespace vesk::core::agents
