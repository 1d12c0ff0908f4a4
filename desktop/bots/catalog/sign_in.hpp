// The connector sign-ins started from Settings, kept in memory only: GitHub through the broker
// service (the browser signs in at GitHub, the person pastes back the broker's connection code),
// Linear and Sentry through their hosted MCP sign-in (the browser is sent back to a loopback
// listener whose task exchanges the code). At most one sign-in of the Settings owner is pending
// (and never more than 5 in all); each is dropped 600 seconds after it started. The program never
// opens a browser: the prompt carries the address and the front end polls every 2 seconds.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bots/catalog/callback.hpp"
#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/records.hpp"
#include "github/broker_client.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kDisconnectFirst =
    "Disconnect the existing account before signing in again.";
inline constexpr const char* kFinishOpenSignIn = "Finish or cancel an open sign-in first.";
inline constexpr const char* kBrokerNotConfigured =
    "The official Vesk GitHub service is not configured.";
inline constexpr const char* kSignInServiceSilent =
    "The sign-in service did not respond. Try again.";
inline constexpr const char* kSignInAddressRefused = "The browser sign-in address was refused.";
inline constexpr const char* kSignInExpired = "The sign-in expired. Start it again.";
inline constexpr const char* kPasteConnectionCode =
    "Paste the connection code shown in your browser.";
inline constexpr const char* kSignInIncomplete = "Provider sign-in did not complete.";

// The sign-in table (app-wide, beside the catalog store). Every call blocks on the network where
// it has to: run it on the blocking pool. Failures are CatalogError with one sentence.
class CatalogSignIns {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit CatalogSignIns(Clock clock = std::chrono::steady_clock::now);
  // Drops the pending sign-ins and waits for their callback tasks to end.
  ~CatalogSignIns();

  // Starts a sign-in of the provider; its prompt.
  CatalogPrompt start(CatalogStore& store, CatalogProvider provider);
  // Linear or Sentry: the same prompt while the browser has not come back, none once the account
  // was stored.
  std::optional<CatalogPrompt> poll(CatalogStore& store, std::string_view flow_id);
  // GitHub: links the account with the pasted connection code and stores it.
  void finish_github(CatalogStore& store, std::string_view flow_id, std::string_view code);
  // Drops the sign-in; an unknown id is no failure.
  void cancel(std::string_view flow_id);
  // The Settings owner's pending prompt, if any (what a listing shows again).
  std::optional<CatalogPrompt> pending_prompt();

 private:
  struct Pending;
  // Removes the expired records; the caller holds `mutex_`.
  void sweep();

  Clock clock_;
  // The callback waits; destroyed after the records, so the destructor waits for them.
  CatalogThreads threads_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Pending>, std::less<>> pending_;
};

}  // namespace vesk::desktop::bots
