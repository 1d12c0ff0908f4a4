#include "desktop/usage/plan_usage.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk::desktop::usage {

uint32_t whole_percent(double x) {
  if (!(x > 0) || !std::isfinite(x)) return 0;
  return static_cast<uint32_t>(std::round(std::min(x, 4294967295.0)));
}

WindowKind window_kind_for_minutes(std::optional<uint32_t> minutes) {
  if (!minutes) return WindowKind::Other;
  if (*minutes <= 360) return WindowKind::Session;
  if (*minutes <= 11520) return WindowKind::Weekly;
  if (*minutes <= 64800) return WindowKind::Monthly;
  return WindowKind::Other;
}

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view fragment) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  auto it = std::search(text.begin(), text.end(), fragment.begin(), fragment.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  return it != text.end();
}

}  // namespace

PlanUsage looks_signed_out(HarnessId harness, std::string_view failure, uint32_t observed_at) {
  static constexpr std::array<std::string_view, 5> kSignInFragments = {
      "log in", "login", "sign in", "not logged", "authenticat"};
  for (std::string_view fragment : kSignInFragments) {
    if (contains_ignoring_case(failure, fragment)) {
      PlanUsage usage;
      usage.harness = harness;
      usage.state = PlanUsageState::SignInNeeded;
      usage.observed_at = {observed_at};
      return usage;
    }
  }
  return unavailable_usage(harness, std::string(failure), observed_at);
}

PlanUsage unavailable_usage(HarnessId harness, std::string reason, uint32_t observed_at) {
  PlanUsage usage;
  usage.harness = harness;
  usage.state = PlanUsageState::Unavailable;
  usage.reason = std::move(reason);
  usage.observed_at = {observed_at};
  return usage;
}

}  // namespace vesk::desktop::usage
