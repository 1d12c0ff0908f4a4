#include "core/json/golden_types.hpp"

namespace vesk::core::json::golden {

VESK_JSON_DEFINE_CODEC(ShapeTag);

}  // namespace vesk::core::json::golden
