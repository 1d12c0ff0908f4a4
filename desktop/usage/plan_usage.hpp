// The plan-usage records the status bar reads (one provider's limit windows), the two rules that
// turn a provider's raw window into a record, and the record of a probe that failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/harness.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::usage {

namespace json = vesk::core::json;
using core::agents::HarnessId;

enum class WindowKind { Session, Weekly, Monthly, Other };
VESK_JSON_UNIT_ENUM(
    WindowKind, .module("vesk_ide_lib::usage::plan_usage")
                    .variants(VESK_UNIT(Session), VESK_UNIT(Weekly), VESK_UNIT(Monthly),
                              VESK_UNIT(Other).doc(" A window of a length Vesk does not name; the "
                                                   "minutes still say how long it is.")))

enum class PlanUsageState { Ready, SignInNeeded, Unavailable };
VESK_JSON_UNIT_ENUM(PlanUsageState,
                    .module("vesk_ide_lib::usage::plan_usage")
                        .variants(VESK_UNIT(Ready).doc(" The windows below are what the provider "
                                                       "reported."),
                                  VESK_UNIT(SignInNeeded)
                                      .doc(" The provider is there but not signed in, "
                                           "so there is nothing to read."),
                                  VESK_UNIT(Unavailable)
                                      .doc(" Something went wrong; `reason` says what, "
                                           "in the provider's own words where it gave "
                                           "them.")))

struct PlanWindow {
  WindowKind kind = WindowKind::Other;
  std::optional<uint32_t> minutes;
  uint32_t used_percent = 0;
  std::optional<core::fs::UnixSecs> resets_at;
  bool operator==(const PlanWindow&) const = default;
};
VESK_JSON_RECORD(
    PlanWindow,
    .module("vesk_ide_lib::usage::plan_usage")
        .fields(VESK_FIELD(kind),
                VESK_FIELD(minutes).doc(" How long the window lasts, when the source says."),
                VESK_FIELD(used_percent)
                    .doc(" Share of the window already used, rounded to a whole percent and "
                         "possibly above 100 when the plan allows it."),
                VESK_FIELD(resets_at).doc(" Unix seconds when the window starts over.")))

struct PlanUsage {
  HarnessId harness = HarnessId::Claude;
  std::optional<std::string> plan;
  PlanUsageState state = PlanUsageState::Unavailable;
  std::optional<std::string> reason;
  std::vector<PlanWindow> windows;
  core::fs::UnixSecs observed_at;
  bool operator==(const PlanUsage&) const = default;
};
VESK_JSON_RECORD(
    PlanUsage,
    .module("vesk_ide_lib::usage::plan_usage")
        .fields(
            VESK_FIELD(harness),
            VESK_FIELD(plan).doc(
                " The plan's name as the provider writes it, such as `free` or `plus`."),
            VESK_FIELD(state), VESK_FIELD(reason), VESK_FIELD(windows),
            VESK_FIELD(observed_at).doc(" Unix seconds when these numbers were read.")))

// The program and arguments a probe starts (looked up in the absolute folders of PATH).
struct ProbeCommand {
  std::string program;
  std::vector<std::string> args;
};

// A JSON number as a whole percent: above zero and finite, at most 4294967295, rounded half away
// from zero; zero for anything else (zero, negative, NaN, infinite).
uint32_t whole_percent(double x);

// session up to 360 minutes, weekly up to 11520, monthly up to 64800; other beyond or unknown.
WindowKind window_kind_for_minutes(std::optional<uint32_t> minutes);

// A failure as a record: signInNeeded when the text speaks of logging in, signing in or
// authentication (ignoring case), else unavailable with the text as the reason.
PlanUsage looks_signed_out(HarnessId harness, std::string_view failure, uint32_t observed_at);

// The unavailable record with a reason set directly (never read as a sign-in).
PlanUsage unavailable_usage(HarnessId harness, std::string reason, uint32_t observed_at);

}  // namespace vesk::desktop::usage
