// The table of the 37 settings, one row per leaf of `AppConfig`, addressed by dotted key.
//
// Its order is the order of validation issues and of keys that a save adds to the file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::desktop::config {
namespace json = vesk::core::json;

enum class SettingKind { Text, Flag, WholeNumber, Choice, PlanList, SiteList, LaunchArguments };

// The content rule of a text setting.
enum class TextRule {
  FontList,        // no control character, none of ";", "{", "}"
  SingleLine,      // no control character
  AbsoluteFolder,  // an absolute path once a leading "~" is expanded
  PlainText,       // no control character but the line feed; at most 4000 characters
};

struct SettingRule {
  std::string_view key;
  SettingKind kind;
  // The refusal message of text, flag, choice and plan-list rows.
  std::string_view message = {};
  // Whole-number bounds, both inclusive.
  uint64_t min = 0;
  uint64_t max = 0;
  TextRule text = TextRule::SingleLine;
  // Choice rows: whether the setting's enum reads the value.
  bool (*reads)(const json::Value&) = nullptr;
};

// Every setting, in table order.
std::span<const SettingRule> settings_table();

// Dotted keys of issues that name no single setting.
inline constexpr std::string_view kLaunchArgumentsKey = "agents.launchArguments";
inline constexpr std::string_view kThresholdsKey = "usage.thresholds";

}  // namespace vesk::desktop::config
