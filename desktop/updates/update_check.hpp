// One update check (by hand or automatic) and the thread `update-checks` that checks 20 seconds
// after start and then every six hours while the setting allows it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/updates/update_endpoint.hpp"
#include "desktop/updates/update_service.hpp"

namespace vesk::desktop::updates {

// What a check needs besides the service.
struct CheckSetup {
  CheckInputs inputs;
  core::http::HttpSettings http = update_http_settings();
  std::chrono::milliseconds time_limit = kCheckTimeLimit;  // one request of a check
};

// Runs a check unless the copy is unsupported or a check, download or finished install is under
// way (then the status is returned unchanged, nothing sent). A failure ends in `failed` with one
// "vesk: update check failed: ..." line on standard error.
UpdateStatus check_for_updates_task(UpdateService& service, const CheckSetup& setup);

// The automatic checks on their own named thread, ended (and joined) on destruction.
class UpdateCheckLoop {
 public:
  UpdateCheckLoop(std::shared_ptr<UpdateService> service, CheckSetup setup,
                  std::function<bool()> enabled,
                  std::chrono::seconds first_delay = std::chrono::seconds(20),
                  std::chrono::seconds interval = std::chrono::seconds(21'600));
  ~UpdateCheckLoop();
  UpdateCheckLoop(const UpdateCheckLoop&) = delete;
  UpdateCheckLoop& operator=(const UpdateCheckLoop&) = delete;

 private:
  // False once the loop is asked to end.
  bool sleep_for(std::chrono::seconds span);
  void run();

  std::shared_ptr<UpdateService> service_;
  CheckSetup setup_;
  std::function<bool()> enabled_;
  std::chrono::seconds first_delay_, interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // declared last: starts after the members it reads
};

}  // namespace vesk::desktop::updates
