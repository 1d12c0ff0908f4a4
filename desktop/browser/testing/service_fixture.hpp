// The browser service's test fixture: a sink and page views that keep what the service
// announced, engines installed as a scripted fake host or the real vesk-browser-host, and a
// service with short time limits.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/engine_files.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::browser::testing {

namespace json = core::json;
using namespace std::chrono_literals;

// Keeps what the service announced.
class RecordingSink : public BrowserEventSink {
 public:
  void state_changed(const BrowserState& state) override {
    std::lock_guard guard(lock_);
    states_.push_back(state);
    changed_.notify_all();
  }
  void pages_changed(const std::vector<BrowserPageInfo>& pages) override {
    std::lock_guard guard(lock_);
    pages_.push_back(pages);
    changed_.notify_all();
  }
  void thumbnail_changed(uint32_t page, const std::string&) override {
    std::lock_guard guard(lock_);
    thumbnail_pages_.push_back(page);
  }
  std::vector<uint32_t> thumbnail_pages() {
    std::lock_guard guard(lock_);
    return thumbnail_pages_;
  }
  void agent_released() override {
    std::lock_guard guard(lock_);
    ++released_;
    changed_.notify_all();
  }
  void control_changed(uint32_t page, Holder holder) override {
    std::lock_guard guard(lock_);
    controls_.push_back({page, holder});
    changed_.notify_all();
  }
  std::vector<std::pair<uint32_t, Holder>> controls() {
    std::lock_guard guard(lock_);
    return controls_;
  }
  size_t released() {
    std::lock_guard guard(lock_);
    return released_;
  }
  // Waits up to 30 seconds for the count of "agent released" to reach `count`.
  bool wait_released(size_t count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, 30s, [&] { return released_ >= count; });
  }

  size_t state_count() {
    std::lock_guard guard(lock_);
    return states_.size();
  }
  std::optional<BrowserState> last_state() {
    std::lock_guard guard(lock_);
    if (states_.empty()) return std::nullopt;
    return states_.back();
  }
  // Waits up to 30 seconds for the last state to satisfy `ready`.
  template <class F>
  bool wait_state(F ready) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, 30s, [&] { return !states_.empty() && ready(states_.back()); });
  }
  // Waits up to 30 seconds for the last page list to satisfy `ready`.
  template <class F>
  bool wait_pages(F ready) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, 30s, [&] { return !pages_.empty() && ready(pages_.back()); });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<BrowserState> states_;
  std::vector<std::vector<BrowserPageInfo>> pages_;
  std::vector<uint32_t> thumbnail_pages_;
  std::vector<std::pair<uint32_t, Holder>> controls_;
  size_t released_ = 0;
};

const PageOwner kOwner = page_owner::Workspace{"/work/tree"};

// Keeps the frames handed to the page views.
class RecordingViews : public ViewHost {
 public:
  void show_frame(uint32_t page, std::vector<uint8_t> pixels, uint32_t width,
                  uint32_t height) override {
    std::lock_guard guard(lock_);
    frames_.push_back({page, std::move(pixels), width, height});
    changed_.notify_all();
  }
  void drop_frame(uint32_t page) override {
    std::lock_guard guard(lock_);
    dropped_.push_back("page " + std::to_string(page));
  }
  void drop_frames() override {
    std::lock_guard guard(lock_);
    dropped_.push_back("all");
  }
  std::vector<std::string> dropped() {
    std::lock_guard guard(lock_);
    return dropped_;
  }
  struct Frame {
    uint32_t page;
    std::vector<uint8_t> pixels;
    uint32_t width, height;
  };
  bool wait_frames(size_t count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, 30s, [&] { return frames_.size() >= count; });
  }
  std::vector<Frame> frames() {
    std::lock_guard guard(lock_);
    return frames_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::vector<std::string> dropped_;
};

class BrowserServiceTest : public ::testing::Test {
 protected:
  // Installs as the engine a program that notes its pid, then runs `command` with the link's
  // arguments.
  void install_engine(const std::string& command, uint32_t protocol = kEngineProtocol) {
    const auto current = engine_current_dir(home());
    std::filesystem::create_directories(current);
    vesk::testing::write_file(current / kEngineInfoName,
                              R"({"version":"1","protocol":)" + std::to_string(protocol) + "}");
    const auto program = host_program_path(home());
    vesk::testing::write_file(
        program, "#!/bin/sh\necho $$ >> " + pids().string() + "\nexec " + command + " \"$@\"\n");
    ::chmod(program.c_str(), 0700);
  }
  void install_fake(const std::string& mode) {
    install_engine(std::string(VESK_FAKE_BROWSER_HOST) + " " + mode);
  }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path pids() const { return dir_.path() / "pids"; }
  std::filesystem::path parent() const { return dir_.path() / "run"; }
  // Whether every link folder is gone within 10 seconds.
  bool links_gone() const {
    for (int i = 0; i < 1000 && !std::filesystem::is_empty(parent()); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return std::filesystem::is_empty(parent());
  }
  size_t launches() const {
    std::ifstream in(pids());
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  std::shared_ptr<BrowserService> service(std::function<bool()> busy = {},
                                          std::shared_ptr<ViewHost> views = nullptr) {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(parent());
    BrowserServiceSetup setup{home(), parent(), sink_, std::move(views), std::move(busy), {}};
    setup.clock = clock_;
    setup.times.ready = 1s;
    setup.times.page_created = 1s;
    setup.times.domain_enable = 300ms;
    setup.times.link.connect = 2s;
    setup.times.link.shutdown_grace = 500ms;
    return BrowserService::create(std::move(setup));
  }

  vesk::testing::TempDir dir_;
  std::function<PointerInstant()> clock_;  // the agents' pointers' clock; none: the steady clock
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const BrowserError& e) {
    return e.what();
  }
  return "no error";
}

class BrowserServiceChromiumTest : public BrowserServiceTest {
 protected:
  void SetUp() override {
    const auto current = engine_current_dir(home());
    std::filesystem::create_directories(current);
    vesk::testing::write_file(current / kEngineInfoName, R"({"version":"1","protocol":3})");
    std::filesystem::copy_file(VESK_BROWSER_HOST, host_program_path(home()));
  }
  std::shared_ptr<BrowserService> chromium_service() {
    std::filesystem::create_directories(parent());
    BrowserServiceSetup setup{home(), parent(), sink_, nullptr, {}, {}};
    setup.clock = clock_;
    return BrowserService::create(std::move(setup));
  }
  std::string evaluate(BrowserService& browser, uint32_t page, const std::string& expression) {
    json::Value params = json::parse(R"({"returnByValue":true})");
    params.as_object().set("expression", json::Value(expression));
    const json::Value result = browser.cdp_call(page, "Runtime.evaluate", params, 10s);
    return json::to_string(*result.get("result")->get("value"));
  }
};

}  // namespace vesk::desktop::browser::testing
