// The codecs of the golden records, compiled once for every unit that reads them.
#include "core/json/golden_types.hpp"

namespace vesk::core::json::golden {

VESK_JSON_DEFINE_CODEC(Named);
VESK_JSON_DEFINE_CODEC(Person);
VESK_JSON_DEFINE_CODEC(Closed);
VESK_JSON_DEFINE_CODEC(ClosedEmpty);
VESK_JSON_DEFINE_CODEC(Triple);
VESK_JSON_DEFINE_CODEC(Pair);
VESK_JSON_DEFINE_CODEC(PairDefault);
VESK_JSON_DEFINE_CODEC(Settings);
VESK_JSON_DEFINE_CODEC(SnakeRec);
VESK_JSON_DEFINE_CODEC(Widths);
VESK_JSON_DEFINE_CODEC(Envelope);
VESK_JSON_DEFINE_CODEC(Outer);
VESK_JSON_DEFINE_CODEC(FileRef);
VESK_JSON_DEFINE_CODEC(Holder);

}  // namespace vesk::core::json::golden
