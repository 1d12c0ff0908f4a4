// The codecs of the golden enums, compiled once for every unit that reads them.
#include "core/json/golden_types.hpp"

namespace vesk::core::json::golden {

VESK_JSON_DEFINE_CODEC(Theme);
VESK_JSON_DEFINE_CODEC(Status);
VESK_JSON_DEFINE_CODEC(ShapeExt);
VESK_JSON_DEFINE_CODEC(ShapeTag);
VESK_JSON_DEFINE_CODEC(ShapeAdj);
VESK_JSON_DEFINE_CODEC(ShapeUn);
VESK_JSON_DEFINE_CODEC(Verdict);

}  // namespace vesk::core::json::golden
