#include "desktop/bots/connections/request.hpp"

namespace vesk::desktop::bots {

VESK_JSON_DEFINE_CODEC(ConnectionAction);

}  // namespace vesk::desktop::bots
