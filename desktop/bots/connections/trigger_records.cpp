#include "desktop/bots/connections/trigger_records.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

VESK_JSON_DEFINE_CODEC(TriggerEvent);

namespace {

// The array form of a configuration holds every field: the fields with a default may be left
// out of the object form only.
void check_config_elements(const json::Value& value) {
  if (!value.is_array()) return;
  const size_t fields = json::describe<TriggerConfig>().names.size();
  const size_t elements = value.as_array().size();
  if (elements < fields) {
    json::detail::fail(json::text::invalid_length(
        elements,
        json::detail::with_elements(json::DescribedCodec<TriggerConfig>::expecting(), fields)));
  }
}

}  // namespace

VESK_JSON_DEFINE_WRITER(TriggerConfig);

std::string vesk_json_expecting(const TriggerConfig*) {
  return json::DescribedCodec<TriggerConfig>::expecting();
}

void vesk_json_read(json::TextReader& r, TriggerConfig& out) {
  if (r.peek_ws() != '[') {
    json::DescribedCodec<TriggerConfig>::read(r, out);
    return;
  }
  // Counted first, then read from the text again, so the text's own refusals stay as they are.
  const char* start = r.pos();
  json::Value value;
  json::Codec<json::Value>::read(r, value);
  check_config_elements(value);
  r.rewind(start);
  json::DescribedCodec<TriggerConfig>::read(r, out);
}

void vesk_json_read(const json::Value& value, TriggerConfig& out) {
  check_config_elements(value);
  json::DescribedCodec<TriggerConfig>::read(value, out);
}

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
