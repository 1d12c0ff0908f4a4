#include "desktop/bots/catalog/records.hpp"

namespace vesk::desktop::bots {

CatalogRequest deserialize_catalog_request(const core::json::Value& value) {
  return core::json::from_text_value<CatalogRequest>(value);
}

}  // namespace vesk::desktop::bots
