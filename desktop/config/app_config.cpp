#include "desktop/config/app_config.hpp"

namespace vesk::desktop::config {

VESK_JSON_DEFINE_CODEC(AppConfig);

}  // namespace vesk::desktop::config
