// The readers and writers of a turn's snapshot and changes, compiled once.
#include "core/turns/turn_records.hpp"

namespace vesk::core::turns {

VESK_JSON_DEFINE_CODEC(TurnSnapshot);
VESK_JSON_DEFINE_CODEC(TurnChanges);

}  // namespace vesk::core::turns
