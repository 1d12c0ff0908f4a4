#include "desktop/bots/connections/records.hpp"

namespace vesk::desktop::bots {

VESK_JSON_DEFINE_CODEC(ConnectionView);
VESK_JSON_DEFINE_CODEC(Connection);

}  // namespace vesk::desktop::bots
