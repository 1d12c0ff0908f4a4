// A page served on 127.0.0.1 and the processes of a host's group, for the tests over real
// Chromium.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_processes.hpp"

namespace vesk::desktop::browser::testing {

// Answers every request on 127.0.0.1 with one page, until the test ends. Each connection is
// served on its own thread, so a connection the browser opens ahead and leaves silent holds up
// no other.
class LoopbackPage {
 public:
  explicit LoopbackPage(std::string html) : html_(std::move(html)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPage() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    std::vector<std::thread> clients;
    {
      std::lock_guard guard(lock_);
      for (int client : open_clients_) ::shutdown(client, SHUT_RDWR);
      clients.swap(clients_);
    }
    for (auto& client : clients) client.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The request lines ("GET /path HTTP/1.1") served so far.
  std::vector<std::string> requests() {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard guard(lock_);
      open_clients_.insert(client);
      clients_.emplace_back([this, client] { answer(client); });
    }
  }
  void answer(int client) {
    char request[4096];
    const ssize_t got = ::read(client, request, sizeof request);
    if (got > 0) {
      const std::string text(request, static_cast<size_t>(got));
      std::lock_guard guard(lock_);
      requests_.push_back(text.substr(0, text.find("\r\n")));
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
        std::to_string(html_.size()) + "\r\n\r\n" + html_;
    if (got > 0) (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    std::lock_guard guard(lock_);
    open_clients_.erase(client);
    ::close(client);
  }

  std::string html_;
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::set<int> open_clients_;
  std::vector<std::thread> clients_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The processes of a process group; with `parent`, only its children.
inline std::vector<pid_t> group_members(pid_t group, pid_t parent_only = 0) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    // A process that ends while it is read leaves no text (the read fails with ESRCH).
    const std::string text =
        vesk::testing::read_proc_file("/proc/" + std::string(entry->d_name) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z" && (parent_only == 0 || parent == parent_only))
      out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

}  // namespace vesk::desktop::browser::testing
