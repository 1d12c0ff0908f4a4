#include "browser_host/cdp_pipe.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "core/fs/write_all.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::browser_host {
namespace {

// A handler that fails (the desktop's end gone while it answers) must not end the reading: the
// host's main thread sees that end and leaves in order.
template <class F>
void deliver(F&& handle) {
  try {
    handle();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesk-browser-host: %s\n", e.what());
  }
}

}  // namespace

CdpPipe::CdpPipe(int to_chromium, int from_chromium) : to_(to_chromium), from_(from_chromium) {}

CdpPipe::~CdpPipe() {
  ::close(to_);
  if (reader_.joinable()) reader_.join();
  ::close(from_);
}

void CdpPipe::start(EventHandler on_event, std::function<void()> on_end) {
  on_event_ = std::move(on_event);
  on_end_ = std::move(on_end);
  reader_ = std::thread([this] {
    pty_daemon::name_this_thread("cdp-reader");
    read_loop();
  });
}

bool CdpPipe::call(const std::string& method, json::Value params, const std::string& session,
                   Answered answered) {
  // One writer at a time, so that messages never interleave; the answer table has its own lock,
  // which the reader takes while a write may wait for Chromium to read.
  std::lock_guard writing(writer_lock_);
  const uint64_t id = next_id_++;
  json::Object message;
  message.set("id", json::Value(id));
  message.set("method", json::Value(method));
  message.set("params", params.is_null() ? json::Value(json::Object{}) : std::move(params));
  if (!session.empty()) message.set("sessionId", json::Value(session));
  std::string text = json::to_string(json::Value(std::move(message)));
  text.push_back('\0');
  if (answered) {
    std::lock_guard guard(lock_);
    waiting_[id] = std::move(answered);
  }
  if (core::fs::write_all(to_, text) != 0) {
    std::lock_guard guard(lock_);
    waiting_.erase(id);
    return false;
  }
  return true;
}

void CdpPipe::read_loop() {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(from_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = buffer.find('\0', start)) != std::string::npos; start = end + 1) {
      dispatch(buffer.substr(start, end - start));
    }
    buffer.erase(0, start);
  }
  if (on_end_) on_end_();
}

void CdpPipe::dispatch(const std::string& text) {
  json::Value message;
  try {
    message = json::parse(text);
  } catch (const json::Error&) {
    return;
  }
  if (!message.is_object()) return;
  const json::Value* session = message.get("sessionId");
  const std::string session_id = session && session->is_string() ? session->as_string() : "";
  if (const json::Value* id = message.get("id"); id && id->kind() == json::Value::Kind::U64) {
    Answered answered;
    {
      std::lock_guard guard(lock_);
      auto found = waiting_.find(id->as_u64());
      if (found == waiting_.end()) return;
      answered = std::move(found->second);
      waiting_.erase(found);
    }
    CdpAnswer answer;
    if (const json::Value* result = message.get("result")) {
      answer.ok = true;
      answer.result = *result;
    } else if (const json::Value* error = message.get("error")) {
      answer.result = *error;
    }
    deliver([&] { answered(answer); });
    return;
  }
  const json::Value* method = message.get("method");
  if (!method || !method->is_string()) return;
  const json::Value* params = message.get("params");
  deliver([&] {
    on_event_(method->as_string(), params ? *params : json::Value(json::Object{}), session_id);
  });
}

}  // namespace vesk::browser_host
