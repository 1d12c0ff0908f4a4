// Relay event collection: every 3 seconds the thread "vesk-trigger-relay" retries one due
// clean-up of a relay-side projection, pauses the enabled rules that no longer belong to this
// installation (those with a webhook payload configuration), and collects each relay rule's new
// events after its cursor into jobs, pausing a rule whose cursor fell behind what the relay keeps.
// Failed collections back off per rule (6, 12, 24, then 48 seconds) and become the rule's last
// error in the store's collection map.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/connections/relay_events.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/triggers/store.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kInvalidEventFeed = "The connection returned an invalid event feed.";
inline constexpr const char* kRuleUnavailable =
    "This trigger or connection is no longer available.";
inline constexpr const char* kMissedDeliveries =
    "The relay missed deliveries while this bot was offline. The trigger is paused.";
inline constexpr size_t kRelayPageLimit = 200;
inline constexpr std::chrono::seconds kRelayPassPeriod{3};

// One enabled rule as a pass holds it.
struct ActiveTriggerRule {
  std::string id;
  std::string bot;
  std::string owner;
  std::string revision;
  TriggerConfig config;
  int64_t cursor = 0;
};

// The relay calls of the collection. Failures are thrown as errors whose text the rule shows.
class RelayEventSource {
 public:
  virtual ~RelayEventSource() = default;
  // The events after the rule's cursor of its source connection; for a rule with a payload
  // configuration, through the projection of (rule, revision).
  virtual Feed fetch_events(const ActiveTriggerRule& rule,
                            const std::optional<RelayProjection>& projection) = 0;
  // Removes the rule revision's projection from the connection.
  virtual void clear_projection(std::string_view bot, std::string_view owner,
                                std::string_view source, std::string_view rule,
                                std::string_view revision) = 0;
  // Whether the loop collects the rule: its source is found and is not a direct webhook.
  virtual bool is_relay_rule(const ActiveTriggerRule& rule) = 0;
};

// The clocks of the collection: a monotonic one for the back-off, Unix seconds for rows.
struct RelayClocks {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<uint32_t()> unix_now = trigger_unix_now;
};

// The relay calls made through the connections store of the trigger store: the relay client's
// event feed and projection removal, and the rule's source looked up among the bot's connections.
class ConnectionsRelaySource : public RelayEventSource {
 public:
  explicit ConnectionsRelaySource(std::shared_ptr<TriggerStore> store);
  Feed fetch_events(const ActiveTriggerRule& rule,
                    const std::optional<RelayProjection>& projection) override;
  void clear_projection(std::string_view bot, std::string_view owner, std::string_view source,
                        std::string_view rule, std::string_view revision) override;
  bool is_relay_rule(const ActiveTriggerRule& rule) override;

 private:
  std::shared_ptr<TriggerStore> store_;
};

// One due clean-up, unless a rule request holds the store's request lock. A relay failure moves
// the row's next try 30 seconds on.
void retry_projection_cleanup(TriggerStore& store, RelayEventSource& relay,
                              const RelayClocks& clocks);

// The enabled rules that belong here (their bot folder's marker is their owner), in table order;
// the others with a payload configuration are paused in one transaction, their projections
// queued for removal. Collection entries of rules no longer active are dropped.
std::vector<ActiveTriggerRule> pause_changed_rules(TriggerStore& store);

// Collects the rule's new events into jobs: true when collected, false when not due yet; throws
// the collection's failure after recording it (and logging it) in the collection map.
bool collect_connection_events(TriggerStore& store, RelayEventSource& relay,
                               const ActiveTriggerRule& rule, const RelayClocks& clocks);

// One pass of the loop; true when some collection succeeded (the runner was woken).
bool run_relay_pass(TriggerStore& store, RelayEventSource& relay, const RelayClocks& clocks);

// The thread "vesk-trigger-relay": a pass at once, then one every 3 seconds, until stopped.
class TriggerRelayLoop {
 public:
  TriggerRelayLoop(std::shared_ptr<TriggerStore> store, std::shared_ptr<RelayEventSource> relay,
                   RelayClocks clocks = {});
  TriggerRelayLoop(const TriggerRelayLoop&) = delete;
  TriggerRelayLoop& operator=(const TriggerRelayLoop&) = delete;
  // Stops the loop and joins its thread.
  ~TriggerRelayLoop();
  // Passes run so far (for tests that wait for one).
  uint64_t passes() const;

 private:
  void run();

  std::shared_ptr<TriggerStore> store_;
  std::shared_ptr<RelayEventSource> relay_;
  RelayClocks clocks_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  uint64_t passes_ = 0;
  std::thread thread_;
};

}  // namespace vesk::desktop::bots
