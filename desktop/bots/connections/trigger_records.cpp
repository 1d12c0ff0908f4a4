#include "desktop/bots/connections/trigger_records.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

VESK_JSON_DEFINE_CODEC(TriggerConfig);
VESK_JSON_DEFINE_CODEC(TriggerEvent);

namespace {

template <class E>
std::string_view unit_name(E value) {
  const auto& d = json::describe<E>();
  return d.names[static_cast<size_t>(d.index_of(value))];
}

template <class E>
std::optional<E> unit_named(std::string_view name) {
  const auto& d = json::describe<E>();
  const int index = d.find(name);
  if (index < 0) return std::nullopt;
  return d.variants[static_cast<size_t>(index)].value;
}

}  // namespace

std::string_view trigger_event_kind_name(TriggerEventKind kind) {
  return unit_name(kind);
}
std::optional<TriggerEventKind> trigger_event_kind_named(std::string_view name) {
  return unit_named<TriggerEventKind>(name);
}
std::string_view trigger_status_name(TriggerStatus status) {
  return unit_name(status);
}
std::optional<TriggerStatus> trigger_status_named(std::string_view name) {
  return unit_named<TriggerStatus>(name);
}

std::string write_trigger_config(const TriggerConfig& config) {
  return json::to_string(config);
}
TriggerConfig read_trigger_config(std::string_view text) {
  return json::from_str<TriggerConfig>(text);
}

std::string serialize_trigger_event(const TriggerEvent& event) {
  return json::to_string(event);
}
TriggerEvent read_trigger_event(std::string_view text) {
  return json::from_str<TriggerEvent>(text);
}

}  // namespace vesk::desktop::bots
