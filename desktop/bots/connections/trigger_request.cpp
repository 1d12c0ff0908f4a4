#include "desktop/bots/connections/trigger_request.hpp"

namespace vesk::desktop::bots {

VESK_JSON_DEFINE_CODEC(TriggerRequest);

}  // namespace vesk::desktop::bots
