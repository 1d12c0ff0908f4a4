// Test helpers of the activity store: a conversation folder, the notifications it gets, the
// warnings logged, and the stored rows read straight from the file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/conversations/activity_store.hpp"
#include "desktop/log/log.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots::testing {

// Every warning of this process since the last `take`.
class Warnings {
 public:
  static Warnings& get() {
    static Warnings* warnings = [] {
      auto* made = new Warnings();
      log::install(std::make_unique<Sink>(made));
      log::set_max_level(log::Level::Warn);
      return made;
    }();
    return *warnings;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  struct Sink : log::Logger {
    explicit Sink(Warnings* w) : warnings(w) {}
    bool enabled(log::Level level) const override { return level <= log::Level::Warn; }
    void write(log::Level, std::string_view target, std::string_view message) override {
      std::lock_guard lock(warnings->mutex_);
      warnings->lines_.push_back(std::string(target) + ": " + std::string(message));
    }
    void flush() override {}
    Warnings* warnings;
  };
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ActivityFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { Warnings::get().take(); }

  const std::filesystem::path& folder() const { return dir_.path(); }
  ActivityNotify notify() {
    return [this](const std::string& thread) {
      std::lock_guard lock(mutex_);
      notified_.push_back(thread);
    };
  }
  std::vector<std::string> take_notified() {
    std::lock_guard lock(mutex_);
    return std::exchange(notified_, {});
  }
  std::optional<ActivityHandle> start(const std::string& reply) {
    return start_activity_run(folder(), "bot:ana:t1", "ana", reply, false, notify());
  }
  core::sqlite::Connection raw() const {
    return core::sqlite::Connection::open(folder() / kActivityFile);
  }
  ActivityRun stored_run(const std::string& id) const {
    core::sqlite::Connection db = raw();
    core::sqlite::Statement row = db.prepare("SELECT body FROM activity_runs WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) throw std::runtime_error("no run " + id);
    return core::json::from_str<ActivityRun>(row.text(0));
  }

 private:
  vesk::testing::TempDir dir_;
  std::mutex mutex_;
  std::vector<std::string> notified_;
};

}  // namespace vesk::desktop::bots::testing
